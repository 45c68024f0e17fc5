#include "crashreport/core/ECoreText.h"
#include <gtest/gtest.h>
TEST(X, Y) {}
