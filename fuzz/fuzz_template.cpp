// The template and scene loader. The input is up to four resource files separated by a line
// "----"; the first is also the scene "Fuzz". They are written to a fresh resource folder (in
// memory where /dev/shm exists), then the first is instantiated, the scene is loaded and a few
// frames run, with the engine's physics and UI components registered.
//
// A probe component ("Probe") reads every kind of field, holds references, and at its first
// frame may copy or destroy objects and instantiate further templates, so that references,
// copies of live objects and destruction meet what the loader built.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Resources.h"
#include "engine/Services.h"
#include "engine/Template.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Register.h"

namespace {

namespace fs = std::filesystem;
using namespace engine;

// Copies and instantiations one input may cause, so a probe that copies itself stays bounded.
int g_budget = 0;

class Probe : public Component {
 public:
  void Read(FieldReader& f) override {
    f.Get("number", number_);
    f.Get("count", count_);
    f.Get("big", big_);
    f.Get("flag", flag_);
    f.Get("text", text_);
    f.Get("point", point_);
    f.Get("vector", vector_);
    f.Get("color", color_);
    f.Get("numbers", numbers_);
    f.Get("texts", texts_);
    f.Get("points", points_);
    f.Get("target", target_);
    f.Get("peer", peer_);
    f.Get("collider", collider_);
    f.Get("instantiate", instantiate_);
    f.Get("copy", copy_);
    f.Get("destroy", destroy_);
    f.Get("deactivate", deactivate_);
  }
  void Start() override {
    if (!instantiate_.empty() && g_budget-- > 0) GameObject::Instantiate(instantiate_, nullptr);
    if (copy_ && g_budget-- > 0) GameObject::Instantiate(gameObject(), gameObject().parent());
    if (GameObject* t = target_.Get()) {
      if (deactivate_) t->SetActive(false);
      if (destroy_) GameObject::Destroy(t);
    }
  }
  void Update() override {
    // Touch what the references lead to: a freed target would show here.
    if (GameObject* t = target_.Get()) sink_ += t->position().x + float(t->children().size());
    if (Probe* p = peer_.Get()) sink_ += p->number_ + float(p->texts_.size());
    if (Collider* c = collider_.Get()) sink_ += float(c->gameObject().name().size());
  }

 private:
  float number_ = 0;
  int count_ = 0;
  int64_t big_ = 0;
  bool flag_ = false;
  std::string text_;
  Vec2 point_;
  Vec3 vector_;
  Color color_;
  std::vector<float> numbers_;
  std::vector<std::string> texts_;
  std::vector<Vec3> points_;
  Ref<GameObject> target_;
  Ref<Probe> peer_;
  Ref<Collider> collider_;
  std::string instantiate_;
  bool copy_ = false;
  bool destroy_ = false;
  bool deactivate_ = false;
  float sink_ = 0;
};

const fs::path& Folder() {
  static const fs::path folder = [] {
    std::string base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string pattern = base + "/endless-fuzz-template-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    fs::create_directories(fs::path(pattern) / "Scenes");
    return fs::path(pattern);
  }();
  return folder;
}

void WriteFile(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), std::streamsize(text.size()));
  if (!out) std::abort();
}

void RemoveFolder() {
  std::error_code ec;
  fs::remove_all(Folder(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterPhysicsComponents();
  ui::RegisterUiComponents();
  Registry::Add<Probe>("Probe");
  Folder();
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> files;
  constexpr std::string_view kSeparator = "\n----\n";
  while (files.size() < 3) {
    auto at = input.find(kSeparator);
    if (at == std::string_view::npos) break;
    files.push_back(input.substr(0, at));
    input.remove_prefix(at + kSeparator.size());
  }
  files.push_back(input);
  for (size_t i = 0; i < 4; ++i) {
    const fs::path file = Folder() / ("T" + std::to_string(i) + ".json");
    if (i < files.size())
      WriteFile(file, files[i]);
    else
      fs::remove(file);
  }
  WriteFile(Folder() / "Scenes" / "Fuzz.json", files[0]);

  LogCapture quiet;
  g_budget = 32;
  Services services;
  services.resources = std::make_unique<Resources>(Folder());
  {
    World world(&services);
    world.SetFixedStep(1.0f / 60);
    GameObject::Instantiate("T0");
    world.Step(0);
    world.LoadScene("Fuzz");
    for (int frame = 0; frame < 3; ++frame) world.Step(0);
  }
  return 0;
}
