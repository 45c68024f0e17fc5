// The leak program without the central handler: the checker's own text
// report on stderr.
#include "tests/crashreport/leaks/LeakScenario.h"

int main() {
    RunLeaksAndErrors();
    RunStorm();
    return 0;
}
