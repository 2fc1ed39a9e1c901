// The files and texts the key-to-pixel benchmark opens and pastes, made with the program's own
// code. Apart from the benchmark, which includes Xlib: Xlib's types (Font, Window, Display)
// would clash with the program's.
#pragma once
#include <QString>

namespace KeyToPixelFixtures {

// A project of 5,000 squares of 3 mm in three alternating colours, 100 to a row, written into
// `folder` once; its path, or nothing when it could not be written.
QString fiveThousandSquares(const QString& folder);

// A project of 200 outlines over 1,000,000 imported needle commands in 201 colour blocks (the
// window edit benchmark's largest design): zigzag rows over 200 × 150 mm, a jump at each row's
// start, a colour change between blocks, an end.
QString millionCommandProject(const QString& folder);

// A DST file whose plan is 1,000,000 needle commands: satin-like zigzags in 20 colour blocks
// over 200 × 150 mm, rows run back and forth so that no move needs a jump.
QString millionCommandDST(const QString& folder);

// The `count` CJK characters with the heaviest outlines in AR PL UMing HK; nothing when the
// face is not installed.
QString heaviestUmingCjk(int count);

} // namespace KeyToPixelFixtures
