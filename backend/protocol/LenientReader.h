#pragma once
// The lenient reader of answers (ReadRecord): the JSON text is read straight into the record,
// event by event, without building a tree first. A tree of a large answer costs an allocation
// per member and per text; the record needs them anyway, so the text is parsed once into it.
//
// Leniency: a number is read into a text field as its text (NFT metadata carries `"value": 5`
// where the record holds text), and a member, list element or dictionary entry whose JSON type
// still does not fit is left out and named in the report; the rest is kept. Members the record
// lacks are skipped, null keeps the default.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "backend/protocol/Fields.h"

namespace PlarixApi {

namespace detail {

// The receiver of one JSON value. Scalar calls return whether the value fits; Start* whether a
// container of that kind fits. Inside a container, Member/Element give the receiver of the next
// value (nullptr: a member the record lacks, read over), and Done reports how it went.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Null() { return true; }
  virtual bool Bool(bool) { return false; }
  virtual bool Int(int64_t) { return false; }
  virtual bool Uint(uint64_t) { return false; }
  virtual bool Float(double, const std::string& /*text*/) { return false; }
  virtual bool String(std::string&) { return false; }
  virtual bool StartObject() { return false; }
  virtual bool StartArray() { return false; }
  virtual Sink* Member(const std::string& /*name*/) { return nullptr; }
  virtual Sink* Element() { return nullptr; }
  virtual void Done(bool /*ok*/) {}
  virtual void End() {}
  // Members of a record are named with a dot in a report, entries of a dictionary by key.
  virtual bool IsRecord() const { return false; }
};

template <class T>
std::unique_ptr<Sink> MakeSink(T& out);

template <class T>
class ScalarSink : public Sink {
 public:
  explicit ScalarSink(T& out) : out_(out) {}

  bool Bool(bool v) override {
    if constexpr (std::is_same_v<T, bool>) {
      out_ = v;
      return true;
    }
    return false;
  }
  bool Int(int64_t v) override { return Whole(v); }
  bool Uint(uint64_t v) override { return Whole(v); }
  bool Float(double v, const std::string& text) override {
    if constexpr (std::is_floating_point_v<T>) {
      // Infinity is written as null and would not read back.
      if (!std::isfinite(static_cast<T>(v))) return false;
      out_ = static_cast<T>(v);
      return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
      out_ = text;
      return true;
    }
    return false;
  }
  bool String(std::string& v) override {
    if constexpr (std::is_same_v<T, std::string>) {
      out_ = std::move(v);
      return true;
    }
    return false;
  }

 private:
  // The parser gives negative whole numbers as int64_t and the others as uint64_t.
  template <class V>
  bool Whole(V v) {
    if constexpr (IsInteger<T>) {
      return StoreInteger(v, out_);
    } else if constexpr (std::is_floating_point_v<T>) {
      out_ = static_cast<T>(v);
      return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
      out_ = std::to_string(v);
      return true;
    }
    return false;
  }

  T& out_;
};

template <class T>
class RecordSink : public Sink {
 public:
  explicit RecordSink(T& out) : out_(out) {}
  bool IsRecord() const override { return true; }
  bool StartObject() override { return true; }
  Sink* Member(const std::string& name) override {
    member_.reset();
    ForEachField(out_, [&](std::string_view field, auto& member) {
      if (!member_ && field == name) member_ = MakeSink(member);
    });
    return member_.get();
  }

 private:
  T& out_;
  std::unique_ptr<Sink> member_;
};

template <class T>
class ListSink : public Sink {
 public:
  explicit ListSink(T& out) : out_(out) {}
  bool StartArray() override { return true; }
  Sink* Element() override {
    item_ = typename T::value_type{};
    element_ = MakeSink(item_);
    return element_.get();
  }
  void Done(bool ok) override {
    if (ok) items_.push_back(std::move(item_));
  }
  void End() override { out_ = std::move(items_); }

 private:
  T& out_;
  T items_;
  typename T::value_type item_{};
  std::unique_ptr<Sink> element_;
};

template <class T>
class DictionarySink : public Sink {
 public:
  explicit DictionarySink(T& out) : out_(out) {}
  bool StartObject() override { return true; }
  Sink* Member(const std::string& name) override {
    key_ = name;
    item_ = typename T::mapped_type{};
    element_ = MakeSink(item_);
    return element_.get();
  }
  void Done(bool ok) override {
    // A repeated key keeps its last value, as a parsed tree would.
    if (ok) items_.insert_or_assign(items_.end(), std::move(key_), std::move(item_));
  }
  void End() override { out_ = std::move(items_); }

 private:
  T& out_;
  T items_;
  std::string key_;
  typename T::mapped_type item_{};
  std::unique_ptr<Sink> element_;
};

template <class T>
std::unique_ptr<Sink> MakeSink(T& out) {
  if constexpr (IsVector<T>::value) {
    return std::make_unique<ListSink<T>>(out);
  } else if constexpr (IsStringMap<T>::value) {
    return std::make_unique<DictionarySink<T>>(out);
  } else if constexpr (WireRecord<T>) {
    return std::make_unique<RecordSink<T>>(out);
  } else {
    static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, bool> || IsInteger<T> ||
                      std::is_floating_point_v<T>,
                  "not a wire type the lenient reader knows");
    return std::make_unique<ScalarSink<T>>(out);
  }
}

// The parser's event handler: routes each value to the receiver its container gives, reads
// over members the record lacks and values that do not fit, and names the latter.
class LenientHandler {
 public:
  LenientHandler(Sink& root, ReadReport* report) : root_(root), report_(report) {}

  bool null() {
    return Scalar([](Sink& s) { return s.Null(); });
  }
  bool boolean(bool v) {
    return Scalar([v](Sink& s) { return s.Bool(v); });
  }
  bool number_integer(int64_t v) {
    return Scalar([v](Sink& s) { return s.Int(v); });
  }
  bool number_unsigned(uint64_t v) {
    return Scalar([v](Sink& s) { return s.Uint(v); });
  }
  bool number_float(double v, const std::string& text) {
    return Scalar([&](Sink& s) { return s.Float(v, text); });
  }
  bool string(std::string& v) {
    return Scalar([&](Sink& s) { return s.String(v); });
  }
  bool binary(nlohmann::json::binary_t&) {
    return Scalar([](Sink&) { return false; });
  }
  bool start_object(size_t) {
    return Start([](Sink& s) { return s.StartObject(); }, true);
  }
  bool start_array(size_t) {
    return Start([](Sink& s) { return s.StartArray(); }, false);
  }
  bool key(std::string& name) {
    if (skipDepth_ > 0) return true;
    Frame& top = frames_.back();
    top.next = top.sink->Member(name);
    top.key = name;
    return true;
  }
  bool end_object() { return EndContainer(); }
  bool end_array() { return EndContainer(); }
  bool parse_error(size_t, const std::string&, const nlohmann::json::exception&) { return false; }

  bool ok() const { return started_ && frames_.empty(); }

 private:
  struct Frame {
    Sink* sink = nullptr;
    bool object = false;
    Sink* next = nullptr;  // receiver of the member whose name came last
    std::string key;       // that name, or the dictionary key
    size_t index = 0;      // elements seen so far (lists)
  };

  // The receiver of the value that starts now, or nullptr to read it over.
  Sink* Target() {
    if (frames_.empty()) return started_ ? nullptr : &root_;
    Frame& top = frames_.back();
    if (top.object) return top.next;
    ++top.index;
    return top.sink->Element();
  }

  template <class F>
  bool Scalar(F&& deliver) {
    if (skipDepth_ > 0) return true;
    if (frames_.empty()) return false;  // the text is no object
    Sink* target = Target();
    if (!target) return true;
    Finish(deliver(*target));
    return true;
  }

  template <class F>
  bool Start(F&& fits, bool object) {
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    const bool root = frames_.empty();
    if (root && (started_ || !object)) return false;  // the text is no object
    Sink* target = Target();
    started_ = true;
    if (target && fits(*target)) {
      Frame frame;
      frame.sink = target;
      frame.object = object;
      frames_.push_back(std::move(frame));
      return true;
    }
    if (root) return false;
    if (target) Finish(false);
    skipDepth_ = 1;
    return true;
  }

  bool EndContainer() {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return true;
    }
    frames_.back().sink->End();
    frames_.pop_back();
    if (!frames_.empty()) Finish(true);
    return true;
  }

  // Tells the container how its latest value went; one that did not fit is named.
  void Finish(bool ok) {
    Frame& top = frames_.back();
    if (!ok && report_) {
      if (report_->skipped.size() < ReadReport::kMaxNamed) report_->skipped.push_back(Path());
      ++report_->skippedCount;
    }
    top.sink->Done(ok);
  }

  // The path of the value that just ended in the innermost container.
  std::string Path() const {
    // Keys come from outside: a long one is cut so a report stays a line.
    constexpr size_t kMaxKey = 40;
    std::string out;
    for (size_t i = 0; i < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      if (!f.object) {
        out += "[" + std::to_string(f.index - 1) + "]";
      } else if (!f.sink->IsRecord()) {
        out += "[\"" + f.key.substr(0, kMaxKey) + (f.key.size() > kMaxKey ? "...\"]" : "\"]");
      } else {
        if (!out.empty()) out.push_back('.');
        out += f.key;
      }
    }
    return out;
  }

  Sink& root_;
  ReadReport* report_;
  std::vector<Frame> frames_;
  size_t skipDepth_ = 0;  // inside a value read over
  bool started_ = false;
};

}  // namespace detail

// Parses a JSON text (must be an object) into a new T, leniently (see the top of this file):
// nullptr only when the text is no JSON object. `report` names what was left out. For answers
// of the backend and of the wallet SDK.
template <class T>
std::shared_ptr<T> ReadRecord(std::string_view text, ReadReport* report = nullptr) {
  // The parser takes a NUL byte for the end of the text; JSON has none.
  if (text.find('\0') != std::string_view::npos) return nullptr;
  auto out = std::make_shared<T>();
  detail::RecordSink<T> root(*out);
  detail::LenientHandler handler(root, report);
  if (!nlohmann::json::sax_parse(text, &handler) || !handler.ok()) return nullptr;
  return out;
}

}  // namespace PlarixApi
