#pragma once
// The tray application: one running copy per user, the hub with its controllers, the tray and its
// popover, the settings window; a later start hands its arguments over and exits.
namespace welm {

// Runs the application until it quits; returns the process's exit status.
int runApplication(int argc, char** argv);

}  // namespace welm
