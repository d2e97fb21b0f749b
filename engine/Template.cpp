/*
 * Builds object trees from JSON templates and scenes, and copies existing trees. Each public entry
 * point makes one TemplateBuild, which carries the pending references, the include stack and the
 * object counts through the recursion. BuildObject or CloneTree creates objects in the building
 * state and lets components read their fields through FieldReader, which only queues references.
 * ResolveRefs then fills these in, and FinishBuild runs the hooks last. That order matters: a
 * reference may name an object built later, and hooks must find the references already set.
 */
#include "engine/Template.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <map>
#include <unordered_map>

#include "engine/Log.h"
#include "engine/ObjectAccess.h"
#include "engine/PathSegments.h"
#include "engine/Resources.h"

namespace engine {

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------------------------
// Registry

namespace {
struct RegistryTables {
  std::map<std::string, Registry::Factory, std::less<>> byName;
  std::unordered_map<std::type_index, std::string> byType;
};
// The tables are created on first use, so a type can be registered before this file's own statics
// would be initialised.
RegistryTables& Tables() {
  static RegistryTables tables;
  return tables;
}
}  // namespace

void Registry::AddType(std::string name, std::type_index type, Factory factory) {
  auto& t = Tables();
  // The name is copied here before the next line moves it away. Registering a name or type again
  // replaces its earlier entry.
  t.byType[type] = name;
  t.byName[std::move(name)] = factory;
}

std::unique_ptr<Component> Registry::Create(std::string_view name) {
  auto& t = Tables();
  auto it = t.byName.find(name);
  return it == t.byName.end() ? nullptr : it->second();
}

bool Registry::Has(std::string_view name) {
  return Tables().byName.count(name) > 0;
}

// The view points into the registry's own string, so registering the same type again may
// invalidate it. An unregistered type gives an empty view.
std::string_view Registry::NameOf(std::type_index type) {
  auto& t = Tables();
  auto it = t.byType.find(type);
  return it == t.byType.end() ? std::string_view() : std::string_view(it->second);
}

// ---------------------------------------------------------------------------------------------
// The template being built

struct TemplateBuild {
  World& world;
  Resources& resources;
  struct PendingRef {
    // Where the path starts: the root of the template the reference was written in, or the top of
    // the copy when cloning.
    GameObject* root;
    std::string path;
    std::string component;
    std::function<void(GameObject*, const std::string&)> setter;
    std::string templatePath;
  };
  std::vector<PendingRef> refs;
  // Filled by BuildScene only; it stays empty for Instantiate.
  std::vector<GameObject*> sceneRoots;
  std::vector<std::string> stack;  // template paths being built (normal form), innermost last
  size_t depth = 0;                // objects being built, one inside the other
  size_t objects = 0;              // objects built so far
  bool overflowLogged = false;
};

// ---------------------------------------------------------------------------------------------
// Field reader

const Json* FieldReader::Raw(std::string_view name) const {
  if (!fields_ || !fields_->is_object()) return nullptr;
  auto it = fields_->find(std::string(name));
  return it == fields_->end() ? nullptr : &*it;
}

namespace {
// "Root/Child/Grandchild" up to the root of the hierarchy, for log lines.
std::string ObjectPath(const GameObject* o) {
  std::string path = o->name();
  for (const GameObject* p = o->parent(); p; p = p->parent()) path = p->name() + "/" + path;
  return path;
}
}  // namespace

// Returns false in every case, so a reader can log and report failure in one return statement.
bool FieldReader::Unreadable(std::string_view name, std::string_view expected) const {
  std::string where = where_.templatePath ? "Template '" + *where_.templatePath + "'" : "Fields";
  if (where_.object) where += ": '" + ObjectPath(where_.object) + "'";
  if (!where_.type.empty()) where += " " + std::string(where_.type);
  Log::Warning(where + ": member '" + std::string(name) + "' is not " + std::string(expected) +
               " and was ignored");
  return false;
}

bool FieldReader::Convert(const Json& j, double& out) {
  if (!j.is_number()) return false;
  double d = j.get<double>();
  if (!std::isfinite(d)) return false;
  out = d;
  return true;
}
bool FieldReader::Convert(const Json& j, float& out) {
  double d;
  // The range is checked before narrowing: 1e39 is a finite double but is refused, as it exceeds
  // FLT_MAX (about 3.4e38).
  if (!Convert(j, d) || std::abs(d) > double(FLT_MAX)) return false;
  out = float(d);
  return true;
}
bool FieldReader::Convert(const Json& j, int64_t& out) {
  if (j.is_number_unsigned()) {
    // Read as signed, a value above the signed range would wrap to a negative one.
    auto u = j.get<uint64_t>();
    if (u > uint64_t(INT64_MAX)) return false;
    out = int64_t(u);
    return true;
  }
  if (j.is_number_integer()) {
    out = j.get<int64_t>();
    return true;
  }
  if (j.is_number_float()) {
    double d = j.get<double>();
    // Whole numbers written as floats are accepted (3.0 gives 3, 2.5 is refused). The bound lies
    // below 2^63, about 9.22e18, so the cast cannot overflow.
    if (std::floor(d) != d || std::abs(d) > 9.0e18) return false;
    out = int64_t(d);
    return true;
  }
  return false;
}
bool FieldReader::Convert(const Json& j, int& out) {
  int64_t v;
  // Goes through the 64-bit conversion so that 3000000000 is refused instead of wrapping.
  if (!Convert(j, v) || v < INT32_MIN || v > INT32_MAX) return false;
  out = int(v);
  return true;
}
bool FieldReader::Convert(const Json& j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}
bool FieldReader::Convert(const Json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}

namespace {
// Reads an array of min to max numbers; max may not exceed 4, the size of the local buffer. The
// output is written only after every element has converted, so a bad element leaves it untouched.
bool Floats(const Json& j, float* out, size_t min, size_t max) {
  if (!j.is_array() || j.size() < min || j.size() > max) return false;
  float v[4];
  for (size_t i = 0; i < j.size(); ++i)
    if (!FieldReader::Convert(j[i], v[i])) return false;
  for (size_t i = 0; i < j.size(); ++i) out[i] = v[i];
  return true;
}
}  // namespace

bool FieldReader::Convert(const Json& j, Vec2& out) {
  float v[2];
  if (!Floats(j, v, 2, 2)) return false;
  out = {v[0], v[1]};
  return true;
}
bool FieldReader::Convert(const Json& j, Vec3& out) {
  float v[3];
  if (!Floats(j, v, 3, 3)) return false;
  out = {v[0], v[1], v[2]};
  return true;
}
bool FieldReader::Convert(const Json& j, Color& out) {
  // Alpha starts at 1, so a three-number colour such as [1, 0, 0] becomes (1, 0, 0, 1).
  float v[4] = {1, 1, 1, 1};
  if (!Floats(j, v, 3, 4)) return false;
  out = {v[0], v[1], v[2], v[3]};
  return true;
}

// Queues the reference instead of looking it up, since its target may not be built yet. True means
// queued, not found: if ResolveRefs finds no target, the setter is never called.
bool FieldReader::Reference(std::string_view name, Setter setter) {
  const Json* j = Raw(name);
  if (!j) return false;
  auto ref = j->is_object() ? j->find("ref") : j->end();
  if (!j->is_object() || ref == j->end() || !ref->is_string())
    return Unreadable(name, "a reference ({ \"ref\": path })");
  if (!build_) {
    Log::Warning("Field '" + std::string(name) + "': a reference outside a template is ignored");
    return false;
  }
  std::string component;
  if (auto c = j->find("component"); c != j->end() && c->is_string()) component = *c;
  build_->refs.push_back({root_, ref->get<std::string>(), std::move(component), std::move(setter),
                          build_->stack.empty() ? std::string() : build_->stack.back()});
  return true;
}

// The setter keeps the address of `out` and writes to it in ResolveRefs, so `out` must be a member
// that stays in place until then, not a local of the reading function.
bool FieldReader::Get(std::string_view name, Ref<GameObject>& out) {
  return Reference(name, [&out](GameObject* o, const std::string&) { out = o->ref(); });
}

bool FieldReader::Get(std::string_view name, GameObject*& out) {
  return Reference(name, [&out](GameObject* o, const std::string&) { out = o; });
}

// ---------------------------------------------------------------------------------------------
// Building

namespace {

constexpr size_t kMaxNesting = 16;  // templates inside templates
// Hostile or broken files must not exhaust the stack or the memory: objects nested deeper than
// this, or builds beyond this many objects, are cut off with an error line.
constexpr size_t kMaxDepth = 64;
constexpr size_t kMaxObjects = 50000;

std::string Where(const std::string& templatePath, const GameObject* o) {
  return "Template '" + templatePath + "': '" + ObjectPath(o) + "'";
}

// A path relative to the template root: "" or "." is the root, "A/B" a descendant by names,
// ".." climbs; above a root object the names are the scene's roots, then the world's.
GameObject* ResolvePath(TemplateBuild& b, GameObject* root, std::string_view path) {
  GameObject* cur = root;
  bool atWorld = false;
  PathSegments segments(path);
  while (const auto segment = segments.Next()) {
    const std::string_view seg = *segment;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // Only one step above a root object is possible; another ".." finds nothing.
      if (atWorld) return nullptr;
      if (cur->parent())
        cur = cur->parent();
      else
        atWorld = true;
      continue;
    }
    GameObject* next = nullptr;
    if (atWorld) {
      // From a parentless root "A", the path "../B" arrives here with "B". Roots of the scene
      // being built are tried first, so they win over a root of the same name already in the
      // world.
      for (GameObject* r : b.sceneRoots)
        if (r->name() == seg) {
          next = r;
          break;
        }
      if (!next)
        for (GameObject* r : b.world.roots())
          if (r->name() == seg) {
            next = r;
            break;
          }
      atWorld = false;
    } else {
      // Among children with the same name the first one is taken.
      for (GameObject* c : cur->children())
        if (c->name() == seg) {
          next = c;
          break;
        }
    }
    if (!next) return nullptr;
    cur = next;
  }
  // A path that ends above the root, such as ".." from a parentless object, names no object.
  return atWorld ? nullptr : cur;
}

// Must run once the whole tree or scene exists and before FinishBuild. A path that leads nowhere
// is logged and leaves its field as it was; the other references still resolve.
void ResolveRefs(TemplateBuild& b) {
  for (auto& r : b.refs) {
    GameObject* target = r.root ? ResolvePath(b, r.root, r.path) : nullptr;
    if (!target) {
      Log::Warning("Template '" + r.templatePath + "': reference '" + r.path + "' not found");
      continue;
    }
    r.setter(target, r.component);
  }
  b.refs.clear();
}

// Sets only the members that can be read from the node, so the rest keep their present values. For
// an included template this runs twice, first with the inner node and then with the outer entry.
void ApplyObjectFields(GameObject* o, const Json& node, const std::string& templatePath) {
  FieldReader f(node, nullptr, nullptr, {&templatePath, o, {}});
  std::string name;
  if (f.Get("name", name)) o->SetName(name);
  bool active = true;
  if (f.Get("active", active)) ObjectAccess::SetActiveSelf(*o, active);
  Vec3 v;
  if (f.Get("position", v)) o->SetLocalPosition(v);
  if (f.Get("scale", v)) o->SetLocalScale(v);
  if (f.Get("euler", v)) o->SetLocalEulerAngles(v);
}

// An exception ends the reading of this component only. It stays on the object with whatever it
// had read so far, and the build goes on.
void ReadFields(Component* c, FieldReader& reader, const std::string& templatePath) {
  try {
    c->Read(reader);
  } catch (const std::exception& e) {
    Log::Error("Template '" + templatePath + "': fields of '" + std::string(c->TypeName()) +
               "' unreadable: " + e.what());
  }
}

void BuildComponent(TemplateBuild& b, const Json& node, GameObject* o, GameObject* templateRoot,
                    const std::shared_ptr<const Json>& doc, const std::string& templatePath) {
  auto type = node.is_object() ? node.find("type") : node.end();
  if (!node.is_object() || type == node.end() || !type->is_string()) {
    Log::Warning("Template '" + templatePath + "': a component of '" + o->name() +
                 "' has no \"type\" and was skipped");
    return;
  }
  const std::string& typeName = type->get_ref<const std::string&>();
  auto comp = Registry::Create(typeName);
  if (!comp) {
    Log::Warning("Template '" + templatePath + "': unknown component type '" + typeName + "' on '" +
                 o->name() + "' skipped");
    return;
  }
  Component* c = o->AddComponent(std::move(comp));
  FieldReader::Context where{&templatePath, o, typeName};
  if (bool enabled = true; FieldReader(node, nullptr, nullptr, where).Get("enabled", enabled))
    ObjectAccess::SetEnabledFlag(*c, enabled);
  // The source points at a node inside the document, so it holds the document as well; the node
  // then outlives the template cache. CloneTree reads the fields from it again.
  ObjectAccess::SetSource(
      *c, std::make_shared<const ComponentSource>(ComponentSource{doc, &node, templatePath}));
  FieldReader reader(node, &b, templateRoot, where);
  ReadFields(c, reader, templatePath);
}

GameObject* BuildObject(TemplateBuild& b, const Json& node, GameObject* parent,
                        GameObject* templateRoot, const std::shared_ptr<const Json>& doc,
                        const std::string& templatePath);

void BuildMembers(TemplateBuild& b, const Json& node, GameObject* o, GameObject* templateRoot,
                  const std::shared_ptr<const Json>& doc, const std::string& templatePath) {
  auto list = [&](const char* member) -> const Json* {
    auto it = node.find(member);
    if (it == node.end()) return nullptr;
    if (it->is_array()) return &*it;
    Log::Warning(Where(templatePath, o) + ": member '" + member +
                 "' is not a list and was ignored");
    return nullptr;
  };
  // An object's own components are built before the children listed beside them, so a component
  // reading its fields cannot yet find those children. References to them work because they are
  // resolved later.
  if (const Json* comps = list("components"))
    for (const auto& c : *comps) BuildComponent(b, c, o, templateRoot, doc, templatePath);
  if (const Json* kids = list("children"))
    for (const auto& k : *kids) BuildObject(b, k, o, templateRoot, doc, templatePath);
}

// Counts one more object level for the lifetime of a BuildObject call.
struct DepthScope {
  TemplateBuild& b;
  explicit DepthScope(TemplateBuild& build) : b(build) { ++b.depth; }
  ~DepthScope() { --b.depth; }
};

GameObject* BuildObject(TemplateBuild& b, const Json& node, GameObject* parent,
                        GameObject* templateRoot, const std::shared_ptr<const Json>& doc,
                        const std::string& templatePath) {
  if (!node.is_object()) {
    Log::Error("Template '" + templatePath + "': an object entry is not a JSON object");
    return nullptr;
  }
  DepthScope scope(b);
  // Checked before anything is created: 64 levels and 50000 objects are allowed, the next is not.
  // An entry that includes a template uses two levels, its own and that of the included root, but
  // counts as one object.
  if (b.depth > kMaxDepth || b.objects >= kMaxObjects) {
    if (!b.overflowLogged)
      Log::Error("Template '" + templatePath + "': objects nested deeper than " +
                 std::to_string(kMaxDepth) + " levels or more than " + std::to_string(kMaxObjects) +
                 " objects; the rest was cut off");
    // Logged once per build, as every later object over the limit would otherwise repeat the line.
    b.overflowLogged = true;
    return nullptr;
  }
  if (auto inner = node.find("template"); inner != node.end()) {
    auto normal = inner->is_string() ? Resources::NormalPath(inner->get_ref<const std::string&>())
                                     : std::nullopt;
    if (!normal) {
      Log::Error("Template '" + templatePath + "': \"template\" must be a resource path");
      return nullptr;
    }
    const std::string& path = *normal;
    // The stack already holds the outermost path, so at most 16 templates are open at once. Paths
    // are compared in normal form, so "./A" inside "A" is caught too.
    if (b.stack.size() >= kMaxNesting ||
        std::find(b.stack.begin(), b.stack.end(), path) != b.stack.end()) {
      Log::Error("Template '" + templatePath + "': template '" + path + "' includes itself");
      return nullptr;
    }
    auto sub = b.resources.LoadTemplate(path);
    if (!sub || !sub->is_object()) {
      Log::Error("Template '" + templatePath + "': template '" + path + "' is missing");
      return nullptr;
    }
    b.stack.push_back(path);
    // Passing no template root makes the included object its own root, so references written in
    // the inner template start there and not at the outer root.
    GameObject* o = BuildObject(b, *sub, parent, nullptr, sub, path);
    b.stack.pop_back();
    if (!o) return nullptr;
    ApplyObjectFields(o, node, templatePath);  // the outer entry overrides name and transform
    // The entry's components and children are added to those of the included template. Their
    // references start at the outer template's root, or at this object when the entry is itself
    // the outermost one.
    BuildMembers(b, node, o, templateRoot ? templateRoot : o, doc, templatePath);
    return o;
  }
  std::string name;
  if (auto n = node.find("name"); n != node.end() && n->is_string())
    name = n->get<std::string>();
  else
    Log::Warning("Template '" + templatePath + "': an object has no \"name\"");
  GameObject* o = ObjectAccess::NewObject(b.world, std::move(name), parent, /*building=*/true);
  ++b.objects;
  // The first object created for a template becomes the starting point of its references;
  // descendants receive it unchanged.
  if (!templateRoot) templateRoot = o;
  ApplyObjectFields(o, node, templatePath);
  BuildMembers(b, node, o, templateRoot, doc, templatePath);
  return o;
}

// Copies the tree depth first. `root` is null for the top call and then stands for the top of the
// copy, from which re-read references are resolved.
GameObject* CloneTree(TemplateBuild& b, const GameObject& orig, GameObject* parent,
                      GameObject* root) {
  // Snapshots first: the copy may be created under the original itself.
  std::vector<Component*> comps;
  for (const auto& c : orig.components())
    if (!c->destroyed()) comps.push_back(c.get());
  std::vector<GameObject*> kids = orig.children();

  GameObject* o = ObjectAccess::NewObject(b.world, orig.name(), parent, /*building=*/true);
  if (!root) root = o;
  ObjectAccess::SetActiveSelf(*o, orig.activeSelf());
  o->SetLocalPosition(orig.localPosition());
  o->SetLocalScale(orig.localScale());
  o->SetLocalEulerAngles(orig.localEulerAngles());

  for (Component* comp : comps) {
    // Clone() is preferred. Failing that, a new component is made by its registered name and
    // filled from the JSON it was built from, so changes made to its fields since then are not
    // carried over. Without a source it keeps its defaults apart from the enabled flag.
    std::unique_ptr<Component> copy = comp->Clone();
    const auto& source = ObjectAccess::Source(*comp);
    bool reread = false;
    if (!copy && !comp->TypeName().empty()) {
      copy = Registry::Create(comp->TypeName());
      reread = copy && source;
    }
    if (!copy) {
      Log::Warning("Instantiate: a component of '" + orig.name() +
                   "' is neither registered nor clonable and was not copied");
      continue;
    }
    Component* c = o->AddComponent(std::move(copy));
    ObjectAccess::SetEnabledFlag(*c, comp->enabled());
    if (source) ObjectAccess::SetSource(*c, source);
    if (reread) {
      FieldReader reader(*source->fields, &b, root, {&source->templatePath, o, comp->TypeName()});
      // FieldReader::Reference takes the template path for its warnings from the top of the stack,
      // so the source's path must be there during the read.
      b.stack.push_back(source->templatePath);
      ReadFields(c, reader, source->templatePath);
      b.stack.pop_back();
    }
  }
  for (GameObject* k : kids) CloneTree(b, *k, o, root);
  return o;
}

}  // namespace

GameObject* GameObject::Instantiate(std::string_view templatePath, GameObject* parent) {
  World& w = parent ? parent->world() : World::Current();
  std::string path(templatePath);
  auto doc = w.resources().LoadTemplate(path);
  if (!doc || !doc->is_object()) {
    Log::Warning("Instantiate: template '" + path + "' is missing");
    return nullptr;
  }
  // The stack starts with this template's normal path, so a template that includes itself is
  // caught at the first inclusion.
  TemplateBuild b{w, w.resources(), {}, {}, {Resources::NormalPath(path).value_or(path)}};
  GameObject* o = BuildObject(b, *doc, parent, nullptr, doc, path);
  if (!o) return nullptr;
  ResolveRefs(b);
  // Hooks run in FinishBuild and may destroy the new object. The weak handle then gives null
  // instead of a dangling pointer.
  Ref<GameObject> ref = o->ref();
  ObjectAccess::FinishBuild(o);
  return ref.Get();
}

GameObject* GameObject::Instantiate(const GameObject& original, GameObject* parent) {
  // Without a parent the copy goes into the original's world, not the current one.
  World& w = parent ? parent->world() : original.world();
  TemplateBuild b{w, w.resources(), {}, {}, {}};
  GameObject* o = CloneTree(b, original, parent, nullptr);
  ResolveRefs(b);
  Ref<GameObject> ref = o->ref();
  ObjectAccess::FinishBuild(o);
  return ref.Get();
}

void ObjectAccess::BuildScene(World& world, const std::string& path) {
  auto doc = world.resources().LoadTemplate(path);
  const Json* objects = nullptr;
  if (doc && doc->is_object())
    if (auto it = doc->find("objects"); it != doc->end() && it->is_array()) objects = &*it;
  if (!objects) {
    Log::Error("Scene '" + path + "' could not be loaded");
    return;
  }
  TemplateBuild b{world, world.resources(), {}, {}, {Resources::NormalPath(path).value_or(path)}};
  // An entry that cannot be built is left out and the remaining ones are still built.
  for (const auto& node : *objects)
    if (GameObject* o = BuildObject(b, node, nullptr, nullptr, doc, path))
      b.sceneRoots.push_back(o);
  ResolveRefs(b);
  // All roots are complete and linked before the first hook runs. Weak handles are needed because
  // the hooks of one root may destroy another that is still waiting its turn.
  std::vector<Ref<GameObject>> roots;
  for (GameObject* o : b.sceneRoots) roots.push_back(o->ref());
  for (auto& r : roots)
    if (GameObject* o = r.Get()) FinishBuild(o);
}

}  // namespace engine
