#pragma once
// Templates (the JSON format of engine/TEMPLATES.md): the registry of component types and the
// field reader a component's Read() uses.
//
// Registration is explicit: each library has a function (RegisterPhysicsComponents(), ...) that
// calls Registry::Add<T>("Name") for its types; the app calls them at start-up. Static
// initialisers are not used because static libraries drop unreferenced objects.
//
// Copies of live objects: a component made from a template keeps its template fields
// (ComponentSource) and its copy reads them again; see Component::Clone() for the rest.
// References read again for a copy resolve relative to the copy's root.
//
// Beyond engine/TEMPLATES.md: a component entry may carry "enabled": false; a reference path may
// climb with ".." (above a root object of a scene, the names are the scene's other roots, then
// the world's roots); an entry naming a "template" may also add "components" and "children" of
// its own. Templates that include themselves (directly or not, under any spelling of the path)
// are cut off with an error line, and so are objects nested deeper than 64 levels (templates
// included) and builds of more than 50,000 objects.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

class Registry {
 public:
  using Factory = std::unique_ptr<Component> (*)();

  template <class T>
  static void Add(std::string name) {
    static_assert(std::is_base_of_v<Component, T> && std::is_default_constructible_v<T>,
                  "Registry::Add<T>: T must be a default-constructible Component");
    AddType(std::move(name), typeid(T),
            []() -> std::unique_ptr<Component> { return std::make_unique<T>(); });
  }
  // A new component of a registered type, or null for an unknown name.
  static std::unique_ptr<Component> Create(std::string_view name);
  static bool Has(std::string_view name);
  // Registered name of a type; empty when not registered.
  static std::string_view NameOf(std::type_index type);

 private:
  static void AddType(std::string name, std::type_index type, Factory factory);
};

// Where a component's fields came from: kept so that copies can read them again.
struct ComponentSource {
  std::shared_ptr<const nlohmann::ordered_json> document;  // keeps `fields` alive
  const nlohmann::ordered_json* fields = nullptr;
  std::string templatePath;
};

struct TemplateBuild;  // the template being built (engine/Template.cpp)

// Where a component's fields stand, for log lines: "Template 'UI/ShopUI': 'Root/Price' Text".
// Pointers only, so that a build pays nothing for it unless a member is unreadable.
struct FieldContext {
  const std::string* templatePath = nullptr;
  const GameObject* object = nullptr;
  std::string_view type;
};

// The serialised fields of one component. Each Get() returns whether the field is present and
// of the right kind; the output is left untouched otherwise, and a field that is present but
// cannot be read (a wrong kind, a number out of the output's range, a non-finite number) is
// logged with where it stands. A reference (`{ "ref": path }`,
// optionally with "component") is recorded now and written once the whole template exists,
// before any Awake; an unresolved reference is logged and leaves the output empty.
class FieldReader {
 public:
  // Fields without a template around them (references then never resolve).
  explicit FieldReader(const nlohmann::ordered_json& fields) : fields_(&fields) {}
  using Context = FieldContext;
  FieldReader(const nlohmann::ordered_json& fields, TemplateBuild* build, GameObject* templateRoot,
              Context where = {})
      : fields_(&fields), build_(build), root_(templateRoot), where_(where) {}

  bool Has(std::string_view name) const { return Raw(name) != nullptr; }
  const nlohmann::ordered_json* Raw(std::string_view name) const;
  const nlohmann::ordered_json& fields() const { return *fields_; }

  bool Get(std::string_view name, float& out) const { return Value(name, out); }
  bool Get(std::string_view name, double& out) const { return Value(name, out); }
  bool Get(std::string_view name, int& out) const { return Value(name, out); }
  bool Get(std::string_view name, int64_t& out) const { return Value(name, out); }
  bool Get(std::string_view name, bool& out) const { return Value(name, out); }
  bool Get(std::string_view name, std::string& out) const { return Value(name, out); }
  bool Get(std::string_view name, Vec2& out) const { return Value(name, out); }
  bool Get(std::string_view name, Vec3& out) const { return Value(name, out); }
  bool Get(std::string_view name, Color& out) const { return Value(name, out); }
  template <class T>
  bool Get(std::string_view name, std::vector<T>& out) const {
    const auto* j = Raw(name);
    if (!j) return false;
    if (!j->is_array()) return Unreadable(name, "a list");
    std::vector<T> list;
    list.reserve(j->size());
    for (const auto& e : *j) {
      T v{};
      if (!Convert(e, v)) return Unreadable(name, "a list of " + std::string(KindOf(v)));
      list.push_back(std::move(v));
    }
    out = std::move(list);
    return true;
  }

  // References to objects of the same template.
  bool Get(std::string_view name, Ref<GameObject>& out);
  bool Get(std::string_view name, GameObject*& out);
  // References to components: "component": "TypeName" picks that type on the object, else the
  // first component of type T.
  template <class T>
  requires std::is_base_of_v<Component, T>
  bool Get(std::string_view name, Ref<T>& out) {
    return Reference(name, [&out](GameObject* o, const std::string& type) {
      if (T* c = FindOn<T>(o, type)) out = c->template ref<T>();
    });
  }
  template <class T>
  requires std::is_base_of_v<Component, T>
  bool Get(std::string_view name, T*& out) {
    return Reference(name, [&out](GameObject* o, const std::string& type) {
      if (T* c = FindOn<T>(o, type)) out = c;
    });
  }

  static bool Convert(const nlohmann::ordered_json& j, float& out);
  static bool Convert(const nlohmann::ordered_json& j, double& out);
  static bool Convert(const nlohmann::ordered_json& j, int& out);
  static bool Convert(const nlohmann::ordered_json& j, int64_t& out);
  static bool Convert(const nlohmann::ordered_json& j, bool& out);
  static bool Convert(const nlohmann::ordered_json& j, std::string& out);
  static bool Convert(const nlohmann::ordered_json& j, Vec2& out);
  static bool Convert(const nlohmann::ordered_json& j, Vec3& out);
  static bool Convert(const nlohmann::ordered_json& j, Color& out);

 private:
  using Setter = std::function<void(GameObject* target, const std::string& componentType)>;
  template <class T>
  bool Value(std::string_view name, T& out) const {
    const auto* j = Raw(name);
    if (!j) return false;
    return Convert(*j, out) || Unreadable(name, KindOf(out));
  }
  static const char* KindOf(float) { return "a number within float range"; }
  static const char* KindOf(double) { return "a finite number"; }
  static const char* KindOf(int) { return "a whole number within 32 bits"; }
  static const char* KindOf(int64_t) { return "a whole number within 64 bits"; }
  static const char* KindOf(bool) { return "true or false"; }
  static const char* KindOf(const std::string&) { return "a string"; }
  static const char* KindOf(Vec2) { return "[x, y]"; }
  static const char* KindOf(Vec3) { return "[x, y, z]"; }
  static const char* KindOf(Color) { return "[r, g, b] or [r, g, b, a]"; }
  // Logs a present member that cannot be read; returns false.
  bool Unreadable(std::string_view name, std::string_view expected) const;
  template <class T>
  static T* FindOn(GameObject* o, const std::string& type) {
    if (type.empty()) return o->GetComponent<T>();
    for (const auto& c : o->components())
      if (c->TypeName() == type)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  bool Reference(std::string_view name, Setter setter);

  const nlohmann::ordered_json* fields_;
  TemplateBuild* build_ = nullptr;
  GameObject* root_ = nullptr;
  Context where_;
};

}  // namespace engine
