// The model's own kinds in a result pair (kind, detail): an attempt the model refused or ended, or
// a download it could not begin, beside the transports' pairs (net/fetcher.h). The numbers are the
// ones the log lines and the "download_fail" report carry ("<kind>_<detail>").
#pragma once

enum class FailKind : int {
  notJsonObject = -3,     // a version answer on curl whose root is not a JSON object
  checksumMismatch = -3,  // a package whose MD5 differs from the version entry's
  tooSmall = -4,          // a package of 10 MiB or less
  moveFailed = -5,        // the finished ".tmp" file could not take its place (detail: system error)
  refused = -6,           // the package failed the checks on its held handle (detail: trust::Refusal)
  tooLarge = -7,          // the transfer would pass the cap
  tooSlow = -8,           // the transfer fell below the minimum rate
  cannotContinue = -9,    // a resumed answer that does not continue the partial file
  previousBusy = -10,     // the previous download did not end in time; the new request was given up
  untrustedFolder = -11,  // neither a trusted install folder nor a staging folder (detail: system error)
};

constexpr int kindOf(FailKind kind) { return static_cast<int>(kind); }
