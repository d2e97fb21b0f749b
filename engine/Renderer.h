#pragma once
// Draws a world once a frame (the render phase). Headless worlds have none.
namespace engine {

class World;

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void Render(World& world) = 0;
};

}  // namespace engine
