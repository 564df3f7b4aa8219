// Pass calibration rule shared by the memory programs (streampacer, stridepacer, vectorpacer).
#pragma once

// After a timed run of `passes` passes that took the frame's `secs`: a run shorter than
// runSecs gets ten times the passes when it took under an eighth of runSecs, otherwise
// enough passes to last about 1.25 runSecs. A run that was long enough changes nothing.
void checkTime(int& passes, double runSecs);
