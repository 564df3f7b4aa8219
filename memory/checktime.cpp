// Pass calibration rule shared by the memory programs.
#include "checktime.h"

#include "cpuidh.h"

void checkTime(int& passes, double runSecs)
{
    if (secs >= runSecs) return;
    if (secs < runSecs * 0.125) {
        passes = passes * 10;
    } else {
        passes = (int)(1.0 + (runSecs * 1.25 / secs) * passes);
    }
}
