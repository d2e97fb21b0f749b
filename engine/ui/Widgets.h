#pragma once
// UI widgets: data and behaviour only; the renderer (engine/sdl) draws them.
//
// Pointer events come from the PointerRouter (engine/ui/PointerRouter.h). Any component may
// receive them by also deriving from PointerHandler; the widgets below do.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/Image.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Ref.h"
#include "engine/ui/Layout.h"
#include "engine/ui/RichText.h"

namespace engine::ui {

// Listeners of a widget event. Invoking works on a copy, so a listener may add or remove
// listeners (or destroy the widget) safely.
template <class... Args>
class Event {
 public:
  using Listener = std::function<void(Args...)>;
  int AddListener(Listener fn) {
    listeners_.push_back({++lastId_, std::move(fn)});
    return lastId_;
  }
  void RemoveListener(int id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  size_t listenerCount() const { return listeners_.size(); }
  void Invoke(Args... args) const {
    auto copy = listeners_;
    for (auto& [id, fn] : copy)
      if (fn) fn(args...);
  }

 private:
  std::vector<std::pair<int, Listener>> listeners_;
  int lastId_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Graphics: what is drawn. Each one is a raycast target unless raycastTarget is off.

// Copies of live objects (GameObject::Instantiate) carry the widgets' current values. Widgets
// that reference other objects (Toggle, InputField, ScrollRect) are copied from their template
// fields instead, so their references point into the copy. Listeners are never copied. A type
// derived from a widget copies itself (its own Clone) or through the registry like any other.
class Graphic : public Component {
 public:
  Color color{1, 1, 1, 1};
  bool raycastTarget = true;

  void Read(FieldReader& fields) override;

 protected:
  void CopyTo(Graphic& g) const {
    g.color = color;
    g.raycastTarget = raycastTarget;
  }
};

enum class TextAlignment {
  TopLeft,
  Top,
  TopRight,
  Left,
  Center,
  Right,
  BottomLeft,
  Bottom,
  BottomRight
};

class Text : public Graphic {
 public:
  Text() { raycastTarget = false; }  // labels let the pointer through to what they label
  std::string text;
  int fontSize = 36;
  TextAlignment alignment = TextAlignment::Center;
  bool supportRichText = true;

  // Lines of styled runs as the renderer draws them (colour markup applied over `color`).
  std::vector<TextLine> Lines() const { return LinesOver(color); }
  // The same over another base colour (the renderer's tinted one). Parsed once per change of
  // the text, the base colour or supportRichText, not once a frame.
  const std::vector<TextLine>& LinesOver(Color base) const;
  // How many times the lines were parsed (for tests of the cache).
  uint64_t parses() const { return parses_; }

  void Read(FieldReader& fields) override;
  std::unique_ptr<Component> Clone() const override;

 private:
  struct Parsed {
    std::string text;
    Color base;
    bool richText = true;
    std::vector<TextLine> lines;
  };
  mutable std::optional<Parsed> parsed_;
  mutable uint64_t parses_ = 0;
};

class Image : public Graphic {
 public:
  // The picture; when empty, the renderer loads `spritePath` (a resource path) once.
  Sprite sprite;
  std::string spritePath;
  bool preserveAspect = false;

  void Read(FieldReader& fields) override;
  std::unique_ptr<Component> Clone() const override;
};

// Clips what is drawn and hit below it to its own rectangle (the viewport of a scroll list).
class RectMask : public Component {
 public:
  std::unique_ptr<Component> Clone() const override {
    return typeid(*this) == typeid(RectMask) ? std::make_unique<RectMask>() : nullptr;
  }
};

// ---------------------------------------------------------------------------------------------
// Pointer events.

struct PointerEventData {
  Vec2 position;       // screen pixels, origin bottom-left
  Vec2 delta;          // movement since the last event of this press
  Vec2 pressPosition;  // where the press began
  int touchCount = 0;
};

// Mixin for components that take pointer events. Only components that are active and enabled
// receive them.
class PointerHandler {
 public:
  virtual ~PointerHandler() = default;
  // Whether this component takes the press (down, up, click) of elements it lies on or above.
  virtual bool HandlesPress() const { return true; }
  // Whether this component takes drags; a press on an element that does not handle drags
  // hands its drag to the nearest object above it that does (a scroll list, typically).
  virtual bool HandlesDrag() const { return false; }
  virtual void OnPointerDown(const PointerEventData&) {}
  virtual void OnPointerUp(const PointerEventData&) {}
  // Down and up on the same element, with no drag handed elsewhere in between.
  virtual void OnPointerClick(const PointerEventData&) {}
  virtual void OnBeginDrag(const PointerEventData&) {}
  virtual void OnDrag(const PointerEventData&) {}
  virtual void OnEndDrag(const PointerEventData&) {}
  // The router's selection moved to / away from this component (a press on it / elsewhere).
  virtual void OnSelect() {}
  virtual void OnDeselect() {}
};

// Base of interactive widgets. It tracks whether a pointer holds it; on disabling it forgets
// that press, so an element hidden mid-press does not stay "held".
class Selectable : public Component, public PointerHandler {
 public:
  bool interactable = true;

  bool IsInteractable() const { return interactable && isActiveAndEnabled(); }
  bool isPointerDown() const { return pointerDown_; }

  void OnPointerDown(const PointerEventData&) override { pointerDown_ = true; }
  void OnPointerUp(const PointerEventData&) override { pointerDown_ = false; }
  void OnDisable() override { pointerDown_ = false; }

  void Read(FieldReader& fields) override;
  std::unique_ptr<Component> Clone() const override;

 private:
  bool pointerDown_ = false;
};

class Button : public Selectable {
 public:
  Event<> onClick;

  // A click as the pointer gives it: runs the listeners when the button is interactable.
  void Click();
  void OnPointerClick(const PointerEventData&) override { Click(); }
  std::unique_ptr<Component> Clone() const override;
};

class ToggleGroup;

class Toggle : public Selectable {
 public:
  Event<bool> onValueChanged;
  // Shown while on (its component is enabled exactly when the toggle is on); may be empty.
  Ref<Graphic> graphic;
  // Toggles of one group: turning one on turns the others off.
  Ref<ToggleGroup> group;

  bool isOn() const { return isOn_; }
  void SetIsOn(bool on);  // notifies when the value changes
  void SetIsOnWithoutNotify(bool on);

  void OnPointerClick(const PointerEventData&) override;
  void Awake() override;
  void Read(FieldReader& fields) override;

 private:
  void Set(bool on, bool notify);
  bool isOn_ = true;
};

class ToggleGroup : public Component {
 public:
  // When false, a click on the toggle that is on leaves it on.
  bool allowSwitchOff = false;

  void Read(FieldReader& fields) override;
  std::unique_ptr<Component> Clone() const override;
};

// A one-line text entry. While focused (after a press on it) typed text arrives through
// TypeText/Backspace (the window layer forwards key input to InputField::Focused()); a press
// elsewhere or Submit() ends the edit (onEndEdit). Disabling the field drops the focus without
// onEndEdit.
class InputField : public Selectable {
 public:
  enum class ContentType { Standard, Password };

  ContentType contentType = ContentType::Standard;
  int characterLimit = 0;  // in characters (UTF-8 code points); 0: no limit
  bool readOnly = false;
  char asteriskChar = '*';
  Ref<Text> textComponent;   // shows displayText()
  Ref<Graphic> placeholder;  // enabled while the text is empty

  Event<const std::string&> onValueChanged;
  Event<const std::string&> onEndEdit;

  const std::string& text() const { return text_; }
  void SetText(std::string value);  // applies the limit; notifies when the text changes
  void SetTextWithoutNotify(std::string value);
  // What the field shows: the text, or one mask character per character for passwords.
  std::string displayText() const;

  bool isFocused() const { return focused_; }
  void ActivateInputField();    // takes the keyboard (when interactable and not read-only)
  void DeactivateInputField();  // ends the edit: onEndEdit when it was focused
  void TypeText(std::string_view typed);
  void Backspace();
  void Submit() { DeactivateInputField(); }

  // The focused field of the current world, or nullptr.
  static InputField* Focused();

  void OnPointerDown(const PointerEventData& e) override {
    Selectable::OnPointerDown(e);
    ActivateInputField();
  }
  void OnSelect() override { ActivateInputField(); }
  void OnDeselect() override { DeactivateInputField(); }
  void Awake() override { Refresh(); }
  void OnDisable() override;
  void Read(FieldReader& fields) override;

 private:
  void Assign(std::string value, bool notify);
  void Refresh();
  std::string text_;
  bool focused_ = false;
};

// A scrolling area: dragging moves `content` inside `viewport` (its own rectangle when empty)
// with the finger, from where the press began, along the scrolling axes; clamped so the content
// never leaves a gap in the viewport (also after it changed size, in the after-update pass).
// Normalised positions run 0..1: horizontal 0 shows the content's left edge, 1 its right edge;
// vertical 0 its bottom, 1 its top. Content no larger than the viewport on an axis reads 0 there.
class ScrollRect : public Component, public PointerHandler {
 public:
  Ref<RectTransform> content;
  Ref<RectTransform> viewport;
  bool horizontal = true;
  bool vertical = true;
  Event<Vec2> onValueChanged;  // normalised position after a drag step or a set

  float horizontalNormalizedPosition() const { return NormalizedPosition(0); }
  float verticalNormalizedPosition() const { return NormalizedPosition(1); }
  Vec2 normalizedPosition() const { return {NormalizedPosition(0), NormalizedPosition(1)}; }
  void SetHorizontalNormalizedPosition(float v) { SetNormalizedPosition(v, 0); }
  void SetVerticalNormalizedPosition(float v) { SetNormalizedPosition(v, 1); }
  void SetNormalizedPosition(Vec2 v);

  bool isDragging() const { return dragging_; }

  bool HandlesPress() const override { return false; }
  bool HandlesDrag() const override { return true; }
  void OnBeginDrag(const PointerEventData& e) override;
  void OnDrag(const PointerEventData& e) override;
  void OnEndDrag(const PointerEventData& e) override;
  void OnDisable() override { dragging_ = false; }
  void LateUpdate() override;
  void Read(FieldReader& fields) override;

 private:
  Rect ViewRect() const;
  float NormalizedPosition(int axis) const;
  void SetNormalizedPosition(float v, int axis);
  // Moves the content by a screen-pixel amount along the scrolling axes.
  void MoveContent(Vec2 screenDelta);
  // Screen-pixel offset that puts the content back inside the view.
  Vec2 ClampOffset() const;
  bool dragging_ = false;
  Vec2 dragStartPointer_{};
  Vec2 dragStartContent_{};
};

}  // namespace engine::ui
