// The wipe of a secret a line edit holds.
#pragma once

class QLineEdit;

namespace platform {

// Overwrites the text a line edit holds in place, then empties the field
// with no undo history. What it cannot reach: the shorter buffers the field
// let go while the text was typed, and copies a caller kept of text(); the
// process's no-core-dump setting keeps those out of dumps.
void WipeLineEdit(QLineEdit* edit);

} // namespace platform
