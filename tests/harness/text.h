// Texts of the tests: lines made up, what a file holds, and files that
// hold a text for a while.
#ifndef DEC2BIN_TESTS_TEXT_H
#define DEC2BIN_TESTS_TEXT_H

#include <string>

#include "child.h"

// The text repeated count times, each time followed, where numbered, by
// its number from 1 and a line end.
std::string lines_of(const std::string &text, int count, bool numbered = false);

// What the file at path holds; throws where it cannot be opened.
std::string file_text(const std::string &path);

// A new file in the temporary folder, holding text; removed when this goes.
class TextFile {
public:
	explicit TextFile(const std::string &text);
	~TextFile();
	TextFile(const TextFile &) = delete;
	TextFile &operator=(const TextFile &) = delete;
	TextFile(TextFile &&) = delete;
	TextFile &operator=(TextFile &&) = delete;

	const std::string &path() const { return path_; }
	// Opens it anew, as a shell's redirection would.
	Fd open(int flags) const { return open_or_fail(path_, flags); }
	std::string text() const { return file_text(path_); }

private:
	std::string path_;
};

#endif
