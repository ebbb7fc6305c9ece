// Whether two names lead to one file: compared by the file itself (device
// and file number), not by the names, so that a second name for a file
// (a relative path, a link, another spelling) is still recognised.
#ifndef REPOINT_PLATFORM_SAME_FILE_H_
#define REPOINT_PLATFORM_SAME_FILE_H_

namespace repoint {

// True when both names exist and are the same file. A name that does not
// lead to a file is the same as no other.
bool SameFile(const char* first, const char* second);

}  // namespace repoint

#endif  // REPOINT_PLATFORM_SAME_FILE_H_
