// The GUI thread's pending work, reachable from code without widgets.
#pragma once

namespace platform {

// Processes pending window messages when an application object exists.
void ProcessPendingEvents();
// Blocks the thread for ms milliseconds.
void Pause(int ms);
// Waits ms milliseconds while pending window messages run.
void PauseRunningEvents(int ms);

} // namespace platform
