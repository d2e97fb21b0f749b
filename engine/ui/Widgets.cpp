/*
 * Turns pointer, keyboard and script calls into state changes of labels, toggles, text fields and
 * scroll areas, and tells listeners about them. Toggles and text fields send their value changes
 * through one private setter, which updates the visuals before it notifies. Text focus is shared
 * per world, so activating one field ends the edit in another. Scrolling moves the content's
 * anchored position, with distances measured in screen pixels and divided by the parent's scale on
 * the way in.
 */
#include "engine/ui/Widgets.h"

#include <algorithm>
#include <typeinfo>

#include "engine/ui/PointerRouter.h"
#include "engine/ui/TextInput.h"

namespace engine::ui {
namespace {

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

size_t CodePoints(std::string_view s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return !IsContinuation(c); }));
}

// The first n code points of s.
std::string_view FirstCodePoints(std::string_view s, size_t n) {
  // The cut is made at the lead byte of code point n + 1, so a multi-byte character is never
  // split. For "aéb" with n = 2, the bytes start at 0, 1 and 3, and the first 3 bytes are
  // returned.
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsContinuation(s[i])) continue;
    if (seen == n) return s.substr(0, i);
    ++seen;
  }
  return s;
}

// The focused field of a world.
struct FocusState {
  Ref<InputField> field;
};

}  // namespace

// --- Text ----------------------------------------------------------------------------------

const std::vector<TextLine>& Text::LinesOver(Color base) const {
  // The cached lines are reused only while text, base colour and markup flag all match. The
  // returned reference points into the cache, so a later call with a different base replaces what
  // it refers to.
  if (!parsed_ || parsed_->text != text || !(parsed_->base == base) ||
      parsed_->richText != supportRichText) {
    parsed_ = Parsed{text, base, supportRichText, ParseRichText(text, base, supportRichText)};
    ++parses_;
  }
  return parsed_->lines;
}

// --- Copies --------------------------------------------------------------------------------

std::unique_ptr<Component> Text::Clone() const {
  if (typeid(*this) != typeid(Text)) return nullptr;  // a derived type copies itself
  // The parse cache is not carried over; the copy parses on its first LinesOver.
  auto c = std::make_unique<Text>();
  CopyTo(*c);
  c->text = text;
  c->fontSize = fontSize;
  c->alignment = alignment;
  c->supportRichText = supportRichText;
  return c;
}

std::unique_ptr<Component> Image::Clone() const {
  if (typeid(*this) != typeid(Image)) return nullptr;  // a derived type copies itself
  auto c = std::make_unique<Image>();
  CopyTo(*c);
  c->sprite = sprite;
  c->spritePath = spritePath;
  c->preserveAspect = preserveAspect;
  return c;
}

std::unique_ptr<Component> Selectable::Clone() const {
  if (typeid(*this) != typeid(Selectable)) return nullptr;  // a derived type copies itself
  auto c = std::make_unique<Selectable>();
  c->interactable = interactable;
  return c;
}

std::unique_ptr<Component> Button::Clone() const {
  if (typeid(*this) != typeid(Button)) return nullptr;  // a derived type copies itself
  auto c = std::make_unique<Button>();
  c->interactable = interactable;
  return c;
}

std::unique_ptr<Component> ToggleGroup::Clone() const {
  if (typeid(*this) != typeid(ToggleGroup)) return nullptr;  // a derived type copies itself
  auto c = std::make_unique<ToggleGroup>();
  c->allowSwitchOff = allowSwitchOff;
  return c;
}

// --- Button ----------------------------------------------------------------------------------

void Button::Click() {
  if (IsInteractable()) onClick.Invoke();
}

// --- Toggle ----------------------------------------------------------------------------------

void Toggle::SetIsOn(bool on) {
  Set(on, true);
}
void Toggle::SetIsOnWithoutNotify(bool on) {
  Set(on, false);
}

void Toggle::Set(bool on, bool notify) {
  // Done before the equality test, so the graphic is brought in line even when the value stays the
  // same.
  if (graphic) graphic->SetEnabled(on);
  if (isOn_ == on) return;
  // Stored before the others are switched off, so their listeners already see this toggle on.
  // Those nested calls pass false and therefore never enter the group loop. With A on and B turned
  // on, A's listeners hear false first, then B's hear true.
  isOn_ = on;
  if (on && group) {
    ToggleGroup* g = group.Get();
    for (Toggle* other : gameObject().world().FindObjectsOfType<Toggle>())
      if (other != this && other->group.Get() == g && other->isOn()) other->Set(false, notify);
  }
  if (notify) onValueChanged.Invoke(on);
}

void Toggle::OnPointerClick(const PointerEventData&) {
  if (!IsInteractable()) return;
  // This rule binds clicks only: SetIsOn(false) can still leave the whole group off.
  if (isOn_ && group && !group->allowSwitchOff) return;
  SetIsOn(!isOn_);
}

void Toggle::Awake() {
  if (graphic) graphic->SetEnabled(isOn_);
}

// --- InputField ------------------------------------------------------------------------------

void InputField::SetText(std::string value) {
  Assign(std::move(value), true);
}
void InputField::SetTextWithoutNotify(std::string value) {
  Assign(std::move(value), false);
}

// Every text change passes through here. The display is refreshed before listeners run, so they
// find it up to date. With a limit of 3, typing "d" after "abc" is cut back to "abc", which counts
// as unchanged and raises no event.
void InputField::Assign(std::string value, bool notify) {
  if (characterLimit > 0)
    value = std::string(FirstCodePoints(value, static_cast<size_t>(characterLimit)));
  bool changed = value != text_;
  text_ = std::move(value);
  Refresh();
  if (changed && notify) onValueChanged.Invoke(text_);
}

std::string InputField::displayText() const {
  // The mask counts code points, so an emoji with a skin tone shows two mask characters although
  // one Backspace removes both.
  if (contentType == ContentType::Password) return std::string(CodePoints(text_), asteriskChar);
  return text_;
}

void InputField::Refresh() {
  if (textComponent) {
    // Typed text is shown as typed, never read as markup.
    textComponent->supportRichText = false;
    textComponent->text = displayText();
  }
  if (placeholder) placeholder->SetEnabled(text_.empty());
}

void InputField::ActivateInputField() {
  if (focused_ || !IsInteractable() || readOnly) return;
  auto& focus = gameObject().world().Extension<FocusState>();
  // The previous field ends its edit first, so its onEndEdit runs before this one holds the focus.
  if (InputField* other = focus.field.Get(); other && other != this) other->DeactivateInputField();
  focused_ = true;
  focus.field = ref<InputField>();
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  // Cleared before the listeners run, so a listener that submits or deactivates again returns at
  // once instead of repeating onEndEdit.
  focused_ = false;
  onEndEdit.Invoke(text_);
}

InputField* InputField::Focused() {
  if (!World::HasCurrent()) return nullptr;
  InputField* f = World::Current().Extension<FocusState>().field.Get();
  // The stored reference is not reset when an edit ends, so the field's own flag decides.
  return f && f->isFocused() ? f : nullptr;
}

void InputField::TypeText(std::string_view typed) {
  if (!focused_ || readOnly) return;
  // One line of plain text: control and bidirectional formatting characters are not taken.
  Assign(text_ + FilterTyped(typed), true);
}

void InputField::Backspace() {
  if (!focused_ || readOnly || text_.empty()) return;
  Assign(text_.substr(0, LastCharacterStart(text_)), true);  // an emoji with its modifier too
}

// A field hidden mid-edit (its screen closing, the world ending) just loses the focus: no
// onEndEdit reaches listeners that may be going away with it. The text stays.
void InputField::OnDisable() {
  Selectable::OnDisable();
  focused_ = false;
}

// --- ScrollRect ------------------------------------------------------------------------------

namespace {

float Min(const Rect& r, int axis) {
  return axis == 0 ? r.x : r.y;
}
float Size(const Rect& r, int axis) {
  return axis == 0 ? r.width : r.height;
}
float Get(Vec2 v, int axis) {
  return axis == 0 ? v.x : v.y;
}
void Set(Vec2& v, int axis, float value) {
  (axis == 0 ? v.x : v.y) = value;
}

// Screen pixels per anchoredPosition unit of an element.
Vec2 ParentScale(const RectTransform& rt) {
  const GameObject* parent = rt.gameObject().parent();
  auto f = parent ? FrameOf(*parent) : std::nullopt;
  return f ? f->scale : Vec2{1, 1};
}

}  // namespace

Rect ScrollRect::ViewRect() const {
  if (viewport) return viewport->WorldRect();
  auto f = FrameOf(gameObject());
  return f ? f->rect : Rect{};
}

float ScrollRect::NormalizedPosition(int axis) const {
  if (!content) return 0;
  Rect c = content->WorldRect(), v = ViewRect();
  float hidden = Size(c, axis) - Size(v, axis);
  if (hidden <= 0) return 0;
  // A view from 0 to 400 over content from -300 to 700 hides 600 pixels, and 300 / 600 gives 0.5.
  return (Min(v, axis) - Min(c, axis)) / hidden;
}

void ScrollRect::SetNormalizedPosition(float value, int axis) {
  if (!content) return;
  Rect c = content->WorldRect(), v = ViewRect();
  float hidden = Size(c, axis) - Size(v, axis);
  if (hidden <= 0) return;
  // The inverse of NormalizedPosition: with 600 pixels hidden and the view starting at 0, a value
  // of 0.25 puts the content's lower edge at -150.
  float wantMin = Min(v, axis) - Clamp01(value) * hidden;
  Vec2 delta{};
  Set(delta, axis, wantMin - Min(c, axis));
  Vec2 before = normalizedPosition();
  MoveContent(delta);
  if (!(normalizedPosition() == before)) onValueChanged.Invoke(normalizedPosition());
}

void ScrollRect::SetNormalizedPosition(Vec2 v) {
  // The axes are set one after the other, so listeners can be called twice, the first time with
  // only x moved.
  SetNormalizedPosition(v.x, 0);
  SetNormalizedPosition(v.y, 1);
}

void ScrollRect::MoveContent(Vec2 screenDelta) {
  Vec2 scale = ParentScale(*content);
  if (scale.x != 0) content->anchoredPosition.x += screenDelta.x / scale.x;
  if (scale.y != 0) content->anchoredPosition.y += screenDelta.y / scale.y;
}

// Needs content to be set; callers check. The result is zero on an axis that already fits.
Vec2 ScrollRect::ClampOffset() const {
  Vec2 offset{};
  Rect c = content->WorldRect(), v = ViewRect();
  for (int axis = 0; axis < 2; ++axis) {
    float cmin = Min(c, axis), cmax = cmin + Size(c, axis);
    float vmin = Min(v, axis), vmax = vmin + Size(v, axis);
    float excess = (vmax - vmin) - (cmax - cmin);
    if (excess > 0) {  // smaller content sits in the view as its pivot says
      float pivot = Get(content->pivot, axis);
      // Padding widens the content to the view's size, leaving one resting place. A 300-pixel
      // content in a 400-pixel view with pivot 1 gets all 100 pixels below it, so it rests against
      // the top.
      cmin -= excess * pivot;
      cmax += excess * (1 - pivot);
    }
    if (cmin > vmin)
      Set(offset, axis, vmin - cmin);
    else if (cmax < vmax)
      Set(offset, axis, vmax - cmax);
  }
  return offset;
}

void ScrollRect::OnBeginDrag(const PointerEventData& e) {
  if (!content) return;
  dragging_ = true;
  dragStartPointer_ = e.pressPosition;  // the content stays under the finger
  dragStartContent_ = content->anchoredPosition;
}

void ScrollRect::OnDrag(const PointerEventData& e) {
  if (!dragging_ || !content) return;
  Vec2 before = normalizedPosition();
  Vec2 scale = ParentScale(*content);
  // Measured from the press rather than the last event, so clamping at an edge builds up no drift.
  // With scale 2, a 50-pixel drag moves the content 25 units from its start.
  Vec2 moved = e.position - dragStartPointer_;
  if (horizontal && scale.x != 0)
    content->anchoredPosition.x = dragStartContent_.x + moved.x / scale.x;
  if (vertical && scale.y != 0)
    content->anchoredPosition.y = dragStartContent_.y + moved.y / scale.y;
  // Must follow the move, since it measures where the content now lies.
  Vec2 offset = ClampOffset();
  MoveContent({horizontal ? offset.x : 0, vertical ? offset.y : 0});
  if (!(normalizedPosition() == before)) onValueChanged.Invoke(normalizedPosition());
}

void ScrollRect::OnEndDrag(const PointerEventData&) {
  dragging_ = false;
}

void ScrollRect::LateUpdate() {
  // Content that shrank or moved from code is brought back inside the view.
  if (!content || dragging_) return;
  Vec2 offset = ClampOffset();
  // An axis that does not scroll is left where it is, even if it lies outside the view.
  offset = {horizontal ? offset.x : 0, vertical ? offset.y : 0};
  if (offset.x != 0 || offset.y != 0) {
    MoveContent(offset);
    onValueChanged.Invoke(normalizedPosition());
  }
}

}  // namespace engine::ui
