// Whether libf2c writes each field of a record after the one before it.
// Every test that runs dec2bin rests on this; where it fails, they skip and
// this test alone fails, naming the fault.
#include <gtest/gtest.h>

#include "probes.h"

TEST(Libf2c, WritesEveryFieldOfARecordInItsPlace)
{
	EXPECT_EQ(libf2c_fault(), "");
}
