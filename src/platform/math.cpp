#include "platform/math.h"

#include <algorithm>

namespace nest {

Vector3 EulerFromQuat(const Quaternion& qin) {
  Quaternion q = glm::normalize(qin);
  // Rotation matrix of q = qy * qx * qz; recover x from the m[2][1] term.
  glm::mat3 m = glm::mat3_cast(q);
  // glm is column-major: m[col][row]
  float sx = -m[2][1];
  sx = std::clamp(sx, -1.f, 1.f);
  float x = std::asin(sx);
  float y, z;
  if (std::fabs(sx) < 0.99999f) {
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0;
  }
  return {Repeat360(x * kRad2Deg), Repeat360(y * kRad2Deg), Repeat360(z * kRad2Deg)};
}

}  // namespace nest
