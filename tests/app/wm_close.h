// The window manager's close of a window, as the end-to-end tests send it.
#pragma once

#include <string>

namespace e2e {

// Sends WM_PROTOCOLS with WM_DELETE_WINDOW to the window (an X window id in
// decimal) on the display, as a window manager does when its close button is
// pressed; false when the display does not open.
bool send_window_close(const std::string& display, const std::string& window);

}  // namespace e2e
