// Out of line so that every service's type is complete where the owning pointers are destroyed.
#include "engine/Services.h"

#include "engine/Audio.h"
#include "engine/Browser.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Jobs.h"
#include "engine/Preferences.h"
#include "engine/Renderer.h"
#include "engine/Resources.h"
#include "engine/SecureStorage.h"

namespace engine {

Services::Services() = default;
Services::~Services() = default;
Services::Services(Services&&) noexcept = default;
Services& Services::operator=(Services&&) noexcept = default;

}  // namespace engine
