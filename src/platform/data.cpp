/*
 * Builds object trees from JSON scene and template files, and copies such trees. BuildSceneFile
 * and BuildTemplateFile parse a file and pass its object nodes to BuildObject, which recurses
 * through the children and starts from a clone where a node names a template. Component fields are
 * set through the type registry. One LoadContext per file carries the object path for messages,
 * the roots for path lookups and the fixups, which run after all objects of the file exist. Bad
 * data throws LoadError; BuildSceneFile logs it, BuildTemplateFile lets it through to its caller.
 */
#include "platform/data.h"

#include <cmath>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/log.h"
#include "platform/registry.h"
#include "platform/scene.h"

namespace nest {

using nlohmann::json;

// Writes the private links and flags directly, so objects can be put together without going
// through the public calls. AddChild and AddRaw set both sides of a link, the owner's list and the
// back pointer, and then report the changed structure.
struct TreeAccess {
  static void AddChild(GameObject& parent, std::unique_ptr<GameObject> child) {
    child->parent_ = &parent;
    parent.children_.push_back(std::move(child));
    GameObject::StructureChanged();
  }
  static void SetActiveRaw(GameObject& o, bool a) { o.activeSelf_ = a; }
  static Component& AddRaw(GameObject& o, std::unique_ptr<Component> c) {
    c->go_ = &o;
    Component& r = *c;
    o.components_.push_back(std::move(c));
    GameObject::StructureChanged();
    return r;
  }
  // Gives a copied component the state of one that has not yet awoken, whatever its clone function
  // carried over.
  static void ResetState(Component& c, GameObject& owner) {
    c.go_ = &owner;
    c.awoken_ = c.started_ = c.enableDelivered_ = c.destroying_ = false;
    c.activeSlot_ = -1;
  }
};

// Throws in every case, so callers rely on it not returning and have no error path of their own.
void LoadContext::Fail(const std::string& msg) const {
  throw LoadError(file + ": object \"" + (objectPath.empty() ? "/" : objectPath) + "\": " + msg);
}

// A leading slash starts at the scene's roots: "/Canvas/Panel" takes the root Canvas and finds
// Panel below it. Other paths start at the file's root if there is one, which is the case in
// templates, and at the scene's roots otherwise. In a template, a path with a leading slash gives
// null, as there are no scene roots.
GameObject* LoadContext::ResolvePath(const std::string& path) const {
  auto fromRoots = [&](const std::string& p) -> GameObject* {
    if (!sceneRoots) return nullptr;
    size_t slash = p.find('/');
    std::string first = p.substr(0, slash);
    // Roots may share a name. If the rest of the path is missing under one, the next of that name
    // is tried.
    for (GameObject* r : *sceneRoots)
      if (r->name == first) {
        if (slash == std::string::npos) return r;
        if (Transform* t = r->transform().Find(p.substr(slash + 1))) return &t->gameObject();
      }
    return nullptr;
  };
  if (!path.empty() && path[0] == '/') return fromRoots(path.substr(1));
  if (fileRoot) {
    Transform* t = fileRoot->transform().Find(path);
    return t ? &t->gameObject() : nullptr;
  }
  return fromRoots(path);
}

// out must point at n floats in a row, such as the x of a Vector3. Two numbers are the least
// accepted, and missing ones become 0: [3, 4] with n = 3 gives 3, 4, 0.
void ReadVector(float* out, int n, const json& j, LoadContext& ctx, const std::string& field) {
  if (!j.is_array() || int(j.size()) < 2 || int(j.size()) > n)
    ctx.Fail("field \"" + field + "\": expected a list of up to " + std::to_string(n) + " numbers");
  for (int i = 0; i < n; ++i) {
    if (size_t(i) < j.size()) {
      if (!j[size_t(i)].is_number()) ctx.Fail("field \"" + field + "\": expected numbers");
      // Taken as a double so that the range is checked before narrowing: 1e39 fits a double but
      // not a float.
      double v = j[size_t(i)].get<double>();
      // Past the float range it would become infinity, which physics refuses.
      if (!(std::fabs(v) <= double(std::numeric_limits<float>::max())))
        ctx.Fail("field \"" + field + "\": " + j[size_t(i)].dump() + " is out of range");
      out[i] = float(v);
    } else {
      out[i] = 0;
    }
  }
}

Color ReadColor(const json& j, LoadContext& ctx, const std::string& field) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    if (!s.empty() && s[0] == '#') s = s.substr(1);
    if ((s.size() == 6 || s.size() == 8) && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
      // Eight digits carry alpha in the last two: for "#FF000080" the shift leaves FF0000, and
      // 0x80 gives 128 / 255, about 0.5.
      unsigned long v = std::stoul(s, nullptr, 16);
      if (s.size() == 6) return Color::FromHex(unsigned(v));
      return Color::FromHex(unsigned(v >> 8), float(v & 255) / 255.f);
    }
    ctx.Fail("field \"" + field + "\": bad colour \"" + j.get<std::string>() + "\"");
  }
  float c[4] = {1, 1, 1, 1};
  // Three numbers are read with n = 3 to keep the colour opaque; with n = 4 the missing alpha
  // would be filled with 0.
  if (j.is_array() && j.size() == 3) {
    ReadVector(c, 3, j, ctx, field);
    c[3] = 1;
  } else {
    ReadVector(c, 4, j, ctx, field);
  }
  return {c[0], c[1], c[2], c[3]};
}

// A path comes back as deferred, with null, because its target may not be built yet; the caller
// has to resolve it later. A template reference gives the loaded template itself, not a copy of
// it.
GameObject* ReadObjectReference(const json& j, LoadContext& ctx, const std::string& field, bool& deferred,
                                std::string& path) {
  deferred = false;
  if (j.is_null()) return nullptr;
  if (j.is_string()) {
    deferred = true;
    path = j.get<std::string>();
    return nullptr;
  }
  if (j.is_object() && j.contains("template") && j["template"].is_string()) {
    std::string p = j["template"].get<std::string>();
    GameObject* t = Resources::LoadTemplate(p);
    if (!t) ctx.Fail("field \"" + field + "\": template \"" + p + "\" could not be loaded");
    return t;
  }
  ctx.Fail("field \"" + field + "\": expected an object path or {\"template\": path}");
}

void ApplyFields(Component& c, const json& fields, LoadContext& ctx) {
  const TypeInfo* info = c.typeInfo();
  if (!info) ctx.Fail(std::string("unregistered component ") + typeid(c).name());
  if (!fields.is_object()) ctx.Fail("component fields of " + info->name + " must be an object");
  // A json object is walked in the order of its sorted keys, not in file order, so a setter cannot
  // count on another field having been set first because the file lists it first.
  for (auto& [k, v] : fields.items()) {
    // AddComponents passes the whole component node, its type included.
    if (k == "type") continue;
    if (k == "enabled") {
      if (!v.is_boolean()) ctx.Fail(info->name + ".enabled must be true or false");
      c.SetEnabled(v.get<bool>());
      continue;
    }
    const FieldInfo* f = info->FindField(k);
    if (!f) ctx.Fail("unknown field \"" + k + "\" of " + info->name);
    f->set(c, v, ctx);
  }
}

namespace {

// Keys outside these sets stop the load, so a misspelt key is not silently ignored. "comment" is
// accepted and never read, which leaves room for notes in the data.
const std::set<std::string> kNodeKeys{"name",  "tag",        "layer",    "active",   "position",  "rotation",
                                      "scale", "components", "children", "template", "overrides", "comment"};
const std::set<std::string> kPatchKeys{"name",  "tag",    "layer",      "active",   "position", "rotation",
                                       "scale", "fields", "components", "children", "comment"};

// Touches only what the node names. That lets it serve fresh objects, where the rest keeps its
// defaults, and overrides, where the rest keeps the template's values.
void ApplyCommon(GameObject& o, const json& n, LoadContext& ctx) {
  if (n.contains("name")) {
    if (!n["name"].is_string()) ctx.Fail("\"name\" must be text");
    o.name = n["name"].get<std::string>();
  }
  if (n.contains("tag")) {
    if (!n["tag"].is_string()) ctx.Fail("\"tag\" must be text");
    o.tag = n["tag"].get<std::string>();
  }
  if (n.contains("layer")) {
    auto& l = n["layer"];
    if (l.is_number_integer() && l.get<int>() >= 0 && l.get<int>() < 32) {
      o.layer = l.get<int>();
    } else if (l.is_string()) {
      int id = LayerMask::NameToLayer(l.get<std::string>());
      if (id < 0) ctx.Fail("unknown layer \"" + l.get<std::string>() + "\"");
      o.layer = id;
    } else {
      ctx.Fail("\"layer\" must be a layer number or name");
    }
  }
  if (n.contains("active")) {
    if (!n["active"].is_boolean()) ctx.Fail("\"active\" must be true or false");
    TreeAccess::SetActiveRaw(o, n["active"].get<bool>());
  }
  Transform& t = o.transform();
  if (n.contains("position")) ReadVector(&t.localPosition.x, 3, n["position"], ctx, "position");
  if (n.contains("rotation")) {
    Vector3 e;
    ReadVector(&e.x, 3, n["rotation"], ctx, "rotation");
    t.localRotation = QuatFromEuler(e);
  }
  if (n.contains("scale")) {
    t.localScale = Vector3(1);
    ReadVector(&t.localScale.x, 3, n["scale"], ctx, "scale");
    // ReadVector filled the missing z with 0, which would flatten the object; [2, 2] has to end as
    // 2, 2, 1.
    if (n["scale"].size() == 2) t.localScale.z = 1;
  }
}

void AddComponents(GameObject& o, const json& list, LoadContext& ctx) {
  if (!list.is_array()) ctx.Fail("\"components\" must be a list");
  for (auto& cj : list) {
    if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) ctx.Fail("a component needs a \"type\"");
    std::string type = cj["type"].get<std::string>();
    const TypeInfo* info = TypeRegistry::Get().Find(type);
    if (!info) ctx.Fail("unknown component type \"" + type + "\"");
    if (type == "Transform") ctx.Fail("every object has its Transform already");
    if (!info->create) ctx.Fail("component type \"" + type + "\" cannot be created from data");
    // Attached before its fields are applied, so the component already has its object while the
    // setters run.
    Component& c = TreeAccess::AddRaw(o, info->create());
    ApplyFields(c, cj, ctx);
  }
}

void AddChildren(GameObject& o, const json& list, LoadContext& ctx, const std::string& path) {
  if (!list.is_array()) ctx.Fail("\"children\" must be a list");
  // A child is built completely before it is attached. Until then it has no parent to ask, which
  // is why the path is passed down for messages.
  for (auto& ch : list) TreeAccess::AddChild(o, BuildObject(ch, ctx, path));
}

void ApplyPatch(GameObject& target, const json& patch, LoadContext& ctx, const std::string& path) {
  if (!patch.is_object()) ctx.Fail("an override must be an object");
  for (auto& [k, v] : patch.items())
    if (!kPatchKeys.count(k)) ctx.Fail("unknown override key \"" + k + "\"");
  ApplyCommon(target, patch, ctx);
  if (patch.contains("fields")) {
    auto& f = patch["fields"];
    if (!f.is_object()) ctx.Fail("\"fields\" must map component types to fields");
    for (auto& [type, fields] : f.items()) {
      const TypeInfo* want = TypeRegistry::Get().Find(type);
      if (!want) ctx.Fail("unknown component type \"" + type + "\"");
      Component* found = nullptr;
      // The first component that is of the named type or derives from it takes the fields, so an
      // override may name a base type.
      for (auto& c : target.components())
        if (auto* ti = c->typeInfo(); ti && ti->IsA(*want)) {
          found = c.get();
          break;
        }
      if (!found) ctx.Fail("no " + type + " to override");
      ApplyFields(*found, fields, ctx);
    }
  }
  // Added after "fields" is applied, so a patch's "fields" reach only components that were there
  // before it.
  if (patch.contains("components")) AddComponents(target, patch["components"], ctx);
  if (patch.contains("children")) AddChildren(target, patch["children"], ctx, path);
}

}  // namespace

// Returns a tree that is not yet attached to anything. The order is template clone, common keys,
// components, children, overrides, so overrides can also reach children added by the same node.
std::unique_ptr<GameObject> BuildObject(const json& node, LoadContext& ctx, const std::string& parentPath) {
  // Deep enough for any scene; a deeper file would exhaust the stack here
  // and in every walk of the tree later.
  constexpr int kMaxDepth = 100;
  // Counts down in its destructor, so the depth is right again on return as well as when an error
  // is thrown. A file's outermost object has depth 1; the 101st level fails.
  struct Depth {
    int& d;
    explicit Depth(int& x) : d(++x) {}
    ~Depth() { --d; }
  } depth(ctx.depth);
  if (ctx.depth > kMaxDepth) {
    ctx.objectPath = parentPath;
    ctx.Fail("objects are nested more than " + std::to_string(kMaxDepth) + " deep");
  }
  if (!node.is_object()) {
    ctx.objectPath = parentPath;
    ctx.Fail("an object must be a JSON object");
  }
  std::string name = node.contains("name") && node["name"].is_string() ? node["name"].get<std::string>() : "";
  std::unique_ptr<GameObject> obj;
  std::string savedPath = ctx.objectPath;
  if (node.contains("template")) {
    if (!node["template"].is_string()) ctx.Fail("\"template\" must be a resource path");
    std::string tp = node["template"].get<std::string>();
    // "Enemies/Bat" gives "Bat"; without a slash, rfind + 1 wraps to 0 and the whole path is used.
    // This name serves the error messages, as the object itself takes the template's own name
    // below.
    if (name.empty()) name = tp.substr(tp.rfind('/') + 1);
    ctx.objectPath = parentPath + "/" + name;
    GameObject* proto = Resources::LoadTemplate(tp);
    if (!proto) ctx.Fail("template \"" + tp + "\" could not be loaded");
    // The loaded template is shared by later uses, so the node's changes go to a copy.
    obj = CloneTree(*proto);
    if (!node.contains("name")) obj->name = proto->name;
  } else {
    if (name.empty()) name = "GameObject";
    ctx.objectPath = parentPath + "/" + name;
    obj = std::make_unique<GameObject>(name);
  }
  for (auto& [k, v] : node.items())
    if (!kNodeKeys.count(k)) ctx.Fail("unknown key \"" + k + "\"");
  // In a template file the first object built becomes the root for relative paths, set before its
  // children are built. In a scene file sceneRoots is set, so there is no such root.
  bool isFileRoot = !ctx.fileRoot && !ctx.sceneRoots;
  if (isFileRoot) ctx.fileRoot = obj.get();
  std::string path = ctx.objectPath;
  ApplyCommon(*obj, node, ctx);
  if (node.contains("components")) AddComponents(*obj, node["components"], ctx);
  if (node.contains("children")) AddChildren(*obj, node["children"], ctx, path);
  if (node.contains("overrides")) {
    auto& ov = node["overrides"];
    if (!ov.is_object()) ctx.Fail("\"overrides\" must map child paths to changes");
    for (auto& [p, patch] : ov.items()) {
      // An empty path or "." means the object itself. Each path is looked up after the earlier
      // patches were applied, so it can find children that they added.
      Transform* t = (p.empty() || p == ".") ? &obj->transform() : obj->transform().Find(p);
      ctx.objectPath = path + "/" + p;
      if (!t) ctx.Fail("override of a missing child \"" + p + "\"");
      ApplyPatch(t->gameObject(), patch, ctx, ctx.objectPath);
    }
  }
  // Put back so that the caller's next message names its own object again.
  ctx.objectPath = savedPath;
  return obj;
}

namespace {
json ParseFile(const std::string& file) {
  auto text = Resources::ReadFile(file);
  if (!text) throw LoadError(file + ": cannot be read");
  try {
    return json::parse(*text);
  } catch (const json::exception& e) {  // a syntax error, or a number out of range
    throw LoadError(file + ": malformed JSON: " + e.what());
  }
}
}  // namespace

std::unique_ptr<GameObject> BuildTemplateFile(const std::string& file, const std::string&) {
  json j = ParseFile(file);
  LoadContext ctx;
  ctx.file = file;
  auto root = BuildObject(j, ctx);
  // Run only now because a path may point to an object that comes later in the file. If one fails,
  // the exception frees the tree through root.
  ctx.fixups.RunAll();
  return root;
}

void BuildSceneFile(const std::string& file, Scene& scene) {
  // The roots are held here until every object is built and every fixup has run. After a failure
  // they are freed and none of them reaches the scene.
  std::vector<std::unique_ptr<GameObject>> built;
  std::vector<GameObject*> raw;
  try {
    json j = ParseFile(file);
    if (!j.is_object() || !j.contains("objects") || !j["objects"].is_array())
      throw LoadError(file + ": a scene needs a list \"objects\"");
    LoadContext ctx;
    ctx.file = file;
    // Points at a list that is still empty but grows with each root, so the fixups see all of
    // them, including roots listed after the object that refers to them.
    ctx.sceneRoots = &raw;
    if (j.contains("name") && j["name"].is_string()) scene.name = j["name"].get<std::string>();
    for (auto& n : j["objects"]) {
      built.push_back(BuildObject(n, ctx, ""));
      raw.push_back(built.back().get());
    }
    ctx.fixups.RunAll();
  } catch (const std::exception& e) {
    Debug::LogError(std::string("Scene load failed: ") + e.what());
    built.clear();
    return;
  }
  for (auto& b : built) scene.AdoptRoot(std::move(b));
}

namespace {
std::unique_ptr<GameObject> CloneRec(const GameObject& src, RemapTable& table,
                                     std::vector<std::pair<Component*, const TypeInfo*>>& made) {
  auto dst = std::make_unique<GameObject>(src.name);
  dst->tag = src.tag;
  dst->layer = src.layer;
  TreeAccess::SetActiveRaw(*dst, src.activeSelf());
  // Maps each original to its copy; the second pass in CloneTree uses this to redirect references.
  table[&src] = dst.get();
  const Transform& st = src.transform();
  Transform& dt = dst->transform();
  dt.localPosition = st.localPosition;
  dt.localRotation = st.localRotation;
  dt.localScale = st.localScale;
  table[&st] = &dt;
  // Component 0 is the Transform, which the new object already has; its values were copied above.
  for (size_t i = 1; i < src.components().size(); ++i) {
    const Component& c = *src.components()[i];
    const TypeInfo* info = c.typeInfo();
    // A component that cannot be cloned is logged and left out. It gets no entry in the table, and
    // the rest of the tree is still copied.
    if (!info || !info->clone) {
      Debug::LogError("Cannot copy component " + c.TypeName() + " of '" + src.name + "'");
      continue;
    }
    std::unique_ptr<Component> copy = info->clone(c);
    TreeAccess::ResetState(*copy, *dst);
    Component& ref = TreeAccess::AddRaw(*dst, std::move(copy));
    table[&c] = &ref;
    made.push_back({&ref, info});
  }
  for (auto& ch : src.children()) TreeAccess::AddChild(*dst, CloneRec(*ch, table, made));
  return dst;
}
}  // namespace

// Copies first and remaps afterwards. If a root has a field that refers to its child, the child's
// copy does not exist yet when the root's components are cloned, so the table is complete only
// after the whole walk.
std::unique_ptr<GameObject> CloneTree(const GameObject& src) {
  RemapTable table;
  std::vector<std::pair<Component*, const TypeInfo*>> made;
  auto root = CloneRec(src, table, made);
  // The loop over base types is needed because each TypeInfo lists its own fields; without it,
  // inherited references would be passed over.
  for (auto& [c, info] : made)
    for (const TypeInfo* t = info; t; t = t->base)
      for (auto& [n, f] : t->fields) f.remap(*c, table);
  return root;
}

}  // namespace nest
