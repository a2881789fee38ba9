// What the page may do with its own frameless window: the caption it draws
// moves, minimises, maximises or restores, and closes it.
#pragma once

namespace mq::platform {

class WindowControls {
 public:
  virtual ~WindowControls() = default;
  virtual void minimize() = 0;
  // Maximises a restored window and restores a maximised one.
  virtual void toggle_maximize() = 0;
  // As if the user closed it; closing the main window ends the program.
  virtual void close() = 0;
  // Starts moving the window with the pointer, from where it is now.
  virtual void start_dragging() = 0;
  virtual bool is_maximized() const = 0;
};

}  // namespace mq::platform
