// bench/stdin_from, which gives the program timed by bench/run its input.
#include <gtest/gtest.h>

#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "child.h"
#include "probes.h"
#include "text.h"

// Even where it was itself started with descriptor 0 closed, the file it
// opens then takes that number, and must stay open for the command.
TEST(StdinFrom, GivesTheFileWithStandardInputClosed)
{
	if (!stays_closed(0))
		GTEST_SKIP() << "a descriptor closed for a program does not stay closed here";
	const std::string file = file_text(STDIN_FROM_SOURCE);
	ASSERT_FALSE(file.empty());

	Pipe out = make_pipe();
	Child child = start(STDIN_FROM_PATH, {"stdin_from", STDIN_FROM_SOURCE, "/bin/cat"}, [&] {
		close(0);
		use_as(out.write_end.get(), 1);
	});
	out.write_end.reset();
	std::string written = read_all(out.read_end.get());
	int status = child.wait();
	EXPECT_PRED1(testing::ExitedWithCode(0), status);
	EXPECT_EQ(written, file);
}
