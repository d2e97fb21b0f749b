#pragma once
// The screen manager. It keeps no registry: the screens that exist are exactly the direct
// children of the manager's object, in the order they were loaded (a later one draws above an
// earlier one). A screen class T has its layout at the resource "UI/<T's plain class name>",
// whose root object carries the T component.
//
//   auto* tip = UIRoot::Instance()->Open<NormalTipUI>();
//   if (tip) tip->SetTips("The server is busy. Please try again later.", false, nullptr);
//
// The manager's object is the root canvas of the screens (a Canvas is added when it has none).
// Unlike the other singletons, the NEWEST manager wins: a manager placed in a newly loaded scene
// destroys the surviving older one at once, together with every screen under it. Destroying
// the manager destroys its object and its screens. Main thread only.
#include <string>
#include <type_traits>
#include <vector>

#include "core/MonoSingleton.h"
#include "core/TypeName.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Ref.h"
#include "ui/UIBase.h"

class UIRoot : public MonoSingleton<UIRoot> {
 public:
  // The camera that renders the screens; placed in the scene, read by nothing (the engine draws
  // root canvases over the world by itself).
  engine::Ref<engine::GameObject> UICamera;

  // Draw order of the screens' canvas above the run's own canvases.
  static constexpr int kSortingOrder = 100;

  void Awake() override;
  void OnDestroy() override;
  void Read(engine::FieldReader& fields) override;

  // Finds the T screen among the children or loads it from "UI/<T>", then calls its Show().
  // Nothing (and an error line) when the layout is missing or its root has no T.
  template <class T>
  T* Open() {
    T* ui = FindUI<T>();
    if (!ui) ui = LoadUI<T>("UI/" + ScreenName<T>());
    if (!ui) {
      engine::Log::Error("UIRoot: no screen layout for " + ScreenName<T>());
      return nullptr;
    }
    ui->Show();
    return ui;
  }

  // The T screen found, after its Close() (or Hide()); nothing when there is none.
  template <class T>
  T* Close() {
    T* ui = FindUI<T>();
    if (ui) ui->Close();
    return ui;
  }
  template <class T>
  T* Hide() {
    T* ui = FindUI<T>();
    if (ui) ui->Hide();
    return ui;
  }

  // The first direct child, hidden ones included, that carries a T. Screens nested inside other
  // screens are not searched.
  template <class T>
  T* FindUI() const {
    static_assert(std::is_base_of_v<UIBase, T>, "screens derive from UIBase");
    for (engine::GameObject* child : gameObject().children())
      if (T* ui = child->GetComponent<T>()) return ui;
    return nullptr;
  }

  // A new copy of the layout at `path`, appended as the last child. Nothing when the resource is
  // missing or its root carries no T (the copy is then removed again).
  template <class T>
  T* LoadUI(const std::string& path) {
    static_assert(std::is_base_of_v<UIBase, T>, "screens derive from UIBase");
    engine::GameObject* obj = LoadCopy(path);
    if (!obj) return nullptr;
    T* ui = obj->GetComponent<T>();
    if (!ui) {
      engine::Log::Error("UIRoot: the layout " + path + " has no " + ScreenName<T>());
      engine::GameObject::DestroyImmediate(obj);
    }
    return ui;
  }

  // Close() on every screen under the manager, nested and hidden ones included, in hierarchy
  // order (embedded overlays such as LoadingUI merely hide).
  void CloseAll();

  // The Back key, taken every frame from the input: presses the BackButton() of the topmost
  // screen shown (the last active one among the children, which draws above the others) just as
  // a click on its middle would, so its own handler and locks decide. Nothing when that screen
  // has none, or when a click there would not reach it (hidden, not interactable, or covered,
  // e.g. by a waiting overlay). Never quits: a screen without a way back ignores the key.
  // Returns whether a button was pressed.
  bool PressBack();
  // The topmost screen shown, or nullptr.
  UIBase* TopScreen() const;
  void Update() override;

  template <class T>
  static std::string ScreenName() {
    return core_detail::PlainClassName(typeid(T));
  }

 private:
  engine::GameObject* LoadCopy(const std::string& path);
};
