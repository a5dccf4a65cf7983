/*
 * Asks the EGL device behind Mesa's surfaceless platform whether it draws in software, and
 * separately turns such an answer into an environment variable for WebKit. The probe opens a
 * display, reads the device's extension list and closes the display again. A step that EGL does
 * not support yields false, which leaves the environment alone.
 */
#include "shell/render_tuning.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glib.h>

#include <cstring>

namespace tv::shell {

namespace {

constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

bool has_extension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const std::size_t length = std::strlen(name);
  // A substring hit is not enough. Looking for EGL_A in "EGL_AB EGL_A", the first hit is followed
  // by B, so the search moves on by one character and accepts the second.
  for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// WebKit's web process renders off screen through a surfaceless EGL display (or a GBM device,
// which is the same GPU); its device is the one to ask.
EGLDisplay rendering_display() {
  // Without a display this asks for the client extensions. An EGL that has none to report returns
  // null, which has_extension() treats as an empty list.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client, "EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
  return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

}  // namespace

bool gl_renders_in_software() {
  EGLDisplay display = rendering_display();
  if (display == EGL_NO_DISPLAY) return false;
  if (eglInitialize(display, nullptr, nullptr) == EGL_FALSE) return false;
  bool software = false;
  auto query_display = reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
  auto query_device = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  EGLAttrib device = 0;
  if (query_display != nullptr && query_device != nullptr &&
      query_display(display, EGL_DEVICE_EXT, &device) == EGL_TRUE && device != 0) {
    software = has_extension(query_device(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS),
                             "EGL_MESA_device_software");
  }
  eglTerminate(display);
  return software;
}

void choose_layer_painting(bool software_gl) {
  if (software_gl) g_setenv(kCpuPaintingVariable, "1", FALSE);
}

}  // namespace tv::shell
