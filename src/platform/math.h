// Vector, quaternion and colour types shared by the engine and the game.
#pragma once
#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

namespace nest {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
  bool operator==(const Color&) const = default;
  static Color FromHex(unsigned rgb, float alpha = 1) {
    return {float((rgb >> 16) & 255) / 255.f, float((rgb >> 8) & 255) / 255.f, float(rgb & 255) / 255.f, alpha};
  }
};

constexpr float kDeg2Rad = 3.14159265358979f / 180.f;
constexpr float kRad2Deg = 180.f / 3.14159265358979f;

// Rotation from Euler angles in degrees, applied z, then x, then y (as the
// game's data is authored).
inline Quaternion QuatFromEuler(const Vector3& deg) {
  Quaternion qx = glm::angleAxis(deg.x * kDeg2Rad, Vector3(1, 0, 0));
  Quaternion qy = glm::angleAxis(deg.y * kDeg2Rad, Vector3(0, 1, 0));
  Quaternion qz = glm::angleAxis(deg.z * kDeg2Rad, Vector3(0, 0, 1));
  return qy * qx * qz;
}

// Euler angles in degrees, each in [0, 360), inverse of QuatFromEuler.
Vector3 EulerFromQuat(const Quaternion& q);

inline float Repeat360(float deg) {
  float r = std::fmod(deg, 360.f);
  if (r < 0) r += 360.f;
  if (r >= 360.f) r -= 360.f;
  return r;
}

}  // namespace nest
