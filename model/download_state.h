// Where the installation stands: the model's download state, read by the window and the boxes.
#pragma once

enum class DownloadState : int {
  idle = 0,         // nothing started yet
  downloading = 1,  // the package download was asked for (it may be waiting for the version)
  installing = 2,   // the setup runs
  finished = 3,     // the setup has ended (successfully or not)
};

// The state's number, as the exit events carry it ("UserCancel3.0").
constexpr int downloadStateNumber(DownloadState state) { return static_cast<int>(state); }
