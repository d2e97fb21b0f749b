/*
 * Keeps string maps in the page's localStorage and opens links in new tabs, through small
 * JavaScript functions that turn exceptions into 0. A BrowserStore reads its entry once, when
 * constructed; after that lookups and changes touch only values_ until Flush() writes the whole
 * map back.
 */
#include <emscripten.h>

#include <cstdlib>

#include "engine/Log.h"
#include "engine/platform/web/Web.h"

namespace engine {

namespace {

// The entry's text, or null when there is none or the storage cannot be read (private modes,
// storage turned off). The caller frees it.
EM_JS(char*, endless_storage_read, (const char* entry), {
  try {
    const text = window.localStorage.getItem(UTF8ToString(entry));
    if (text == null) return 0;
    // lengthBytesUTF8 leaves out the terminating zero, so one byte is added: "é" takes 2 + 1.
    const size = lengthBytesUTF8(text) + 1;
    const out = _malloc(size);
    stringToUTF8(text, out, size);
    return out;
  } catch (e) {
    return 0;
  }
});

EM_JS(int, endless_storage_write, (const char* entry, const char* text), {
  try {
    // setItem throws when the quota is exceeded, which the catch turns into 0.
    window.localStorage.setItem(UTF8ToString(entry), UTF8ToString(text));
    return 1;
  } catch (e) {
    return 0;
  }
});

}  // namespace

BrowserStore::BrowserStore(std::string entry) : entry_(std::move(entry)) {
  char* text = endless_storage_read(entry_.c_str());
  if (!text) return;
  auto values = platform_detail::ParseStringMap(text);
  std::free(text);
  // A damaged entry starts empty; the next flush replaces it.
  if (values)
    values_ = std::move(*values);
  else
    Log::Error("browser storage: the entry " + entry_ + " is not readable; starting empty");
}

std::optional<std::string> BrowserStore::Get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool BrowserStore::Flush() {
  auto text = platform_detail::WriteStringMap(values_);
  // On failure values_ keeps the changes, so a later Flush() tries them again.
  if (!text || !endless_storage_write(entry_.c_str(), text->c_str())) {
    Log::Error("browser storage: the browser refused to keep " + entry_);
    return false;
  }
  return true;
}

namespace {
EM_JS(int, endless_open_tab, (const char* url), {
  const text = UTF8ToString(url);
  let parsed;
  try {
    parsed = new URL(text);
  } catch (e) {
    return 0;
  }
  if (parsed.protocol != "https:" && parsed.protocol != "http:") return 0;
  window.open(parsed.href, "_blank", "noopener,noreferrer");
  return 1;
});
}  // namespace

bool BrowserTab::OpenURL(const std::string& url) {
  if (!endless_open_tab(url.c_str())) {
    Log::Warning("Browser: not an http(s) URL; nothing opened");
    return false;
  }
  Log::Info("Browser: opened a new tab");
  return true;
}

}  // namespace engine
