#pragma once
// A bare runner on a long flat floor, built in code, for the controller and obstacle cases.
#include "engine/physics/Animation.h"
#include "engine/physics/Physics.h"
#include "run/Player.h"
#include "tests/run/RunFixture.h"

class RunnerWorld : public RunWorld {
 protected:
  void SetUp() override {
    RunWorld::SetUp();
    engine::GameObject* floor = engine::GameObject::Create("Floor");
    auto* box = floor->AddComponent<engine::BoxCollider>();
    box->center = {0, -1, 10000};
    box->size = {60, 2, 20200};
    runner = engine::GameObject::Create("Runner");
    runner->SetPosition({0, 0.5f, 0});
    mover = runner->AddComponent<engine::CharacterMover>();
    mover->center = {0, 10, 0};
    mover->radius = 3;
    mover->height = 20;
    engine::GameObject* model = engine::GameObject::Create("Model", runner);
    anim = model->AddComponent<engine::Animator>();
    player = runner->AddComponent<Player>();
    player->AnimCtrl = anim;
    auto effect = [&](const char* name) {
      engine::GameObject* o = engine::GameObject::Create(name, runner);
      o->SetActive(false);
      return o->ref();
    };
    player->RocketObj = effect("RocketObj");
    player->HelmetObj = effect("HelmetObj");
    player->MagnetObj = effect("MagnetObj");
    player->TrackslipObj = effect("TrackslipObj");
    Steps(20);  // settle on the floor
  }
  // Runs while active until the runner stands on the floor again.
  void Run(int frames) {
    player->Active = true;
    Steps(frames);
  }
  float Z() const { return runner->position().z; }
  float Y() const { return runner->position().y; }

  engine::GameObject* runner = nullptr;
  engine::CharacterMover* mover = nullptr;
  engine::Animator* anim = nullptr;
  Player* player = nullptr;
};
