// The program's own start-up with the same first-script probe attached to
// the control window before its page loads.
#include "lib/run.hpp"
#include "startup_timing.hpp"

int main() {
  tv::run::run_with_observers({.after_setup = nullptr,
                               .window_created =
                                   [](tv::shell::Window& window) {
                                     if (window.label() == "control")
                                       attach_first_script_probe(
                                           webkit_web_view_get_user_content_manager(window.web_view()));
                                   },
                               .intercept_command = nullptr});
}
