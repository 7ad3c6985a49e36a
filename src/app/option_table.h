// A command line read through a table of options, shared by the game and the
// tools. Each table entry has `name`, `wants` (what a good value is; nullptr
// for a flag) and `apply(options, value)`, which parses the value and says
// whether it was good. Header-only so the tools need no app objects.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace nest {

template <class Options, class Spec, size_t N>
bool ParseOptionTable(const std::vector<std::string>& args, const Spec (&table)[N], Options& o, std::string& err) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const Spec* spec = nullptr;
    for (const Spec& s : table)
      if (a == s.name) spec = &s;
    if (!spec) {
      err = "unknown option \"" + a + "\"";
      return false;
    }
    std::string v;
    if (spec->wants) {
      // A following option is not this one's value: "--dump --headless" has lost its file name.
      if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
        err = "option " + a + " needs a value";
        return false;
      }
      v = args[++i];
    }
    // "" is never a good value: not 0 seconds, not the default folder, not a file.
    if ((spec->wants && v.empty()) || !spec->apply(o, v)) {
      err = a + " wants " + (spec->wants ? spec->wants : "no value") + ", got \"" + v + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace nest
