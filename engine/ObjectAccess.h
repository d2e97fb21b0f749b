#pragma once
// Engine-internal access to objects under construction (used by the template builder). Not for
// game code: objects built this way get no lifecycle hooks until FinishBuild().
#include <memory>
#include <string>

#include "engine/Object.h"

namespace engine {

struct ObjectAccess {
  // A new object; with `building` set, components added to it (and to children created under
  // it) get no hooks until FinishBuild() on its root.
  static GameObject* NewObject(World& world, std::string name, GameObject* parent, bool building);
  // Sets the flag without hooks (the object is still being built).
  static void SetActiveSelf(GameObject& obj, bool on);
  static void SetEnabledFlag(Component& comp, bool on) { comp.enabled_ = on; }
  static void SetSource(Component& comp, std::shared_ptr<const ComponentSource> source) {
    comp.source_ = std::move(source);
  }
  static const std::shared_ptr<const ComponentSource>& Source(const Component& comp) {
    return comp.source_;
  }
  // Ends the build of a subtree: Awake/OnEnable run for what is active in the hierarchy.
  static void FinishBuild(GameObject* root);
  // Creates the root objects of the scene resource `path` (engine/Template.cpp).
  static void BuildScene(World& world, const std::string& path);

  // Lifecycle machinery shared by the object model and the frame loop (engine/Object.cpp).
  static void Activate(GameObject* obj);
  static void Deactivate(GameObject* obj);
  static void FreeTree(GameObject* obj);
  static void Unregister(Component* comp);
  static void RefreshActive(GameObject* obj, bool parentActive);
  // Sets the component's run flag and its copy in the world's pass list.
  static void SetRunnable(Component& comp, bool on);
  static void RunRoutineStep(RoutineState& s);
  static void StopRoutineState(RoutineState& s);
  static void EndRoutineState(RoutineState& s);
};

}  // namespace engine
