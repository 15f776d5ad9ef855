#pragma once

// A process whose file size limit (ulimit -f) is reached gets SIGXFSZ, which ends it on the
// spot and leaves its files half written. Programs ignore the signal instead: the write then
// fails with EFBIG like any other failed write, which they report and clean up after.
void IgnoreFileSizeSignal();
