#include <gtest/gtest.h>

#include "WaveHeader.h"

TEST(WaveHeader, Placeholder) {}
