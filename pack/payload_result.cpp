// The descriptions of FolderPayloadResult (see payload_result.h).
#include "pack/payload_result.h"

// Maps a result code to a fixed English phrase through one switch; the phrases are string
// literals, so they live as long as the program, callers must not free them, and the item's path
// has to come from the failure record.
const char* PayloadResultText(int result) {
  switch (result) {
    case kPayloadOk: return "done";
    case kPayloadNotAFolder: return "not a folder";
    case kPayloadEmpty: return "folder is empty, nothing to archive";
    case kPayloadUnreadable: return "cannot read";
    // Windows' classic path limit is 260 characters including the terminating null, which leaves
    // 259.
    case kPayloadNameTooLong:
      return "name too long: in the setup's default install folder, its path or its temporary file's "
             "would pass 259 characters";
    // A file called a\b would come out as b inside a folder a.
    case kPayloadBadName: return "name holds a backslash, which the setup would read as a folder";
    case kPayloadUnsupportedType: return "not a regular file or folder (link, device, pipe?)";
    case kPayloadTooLarge: return "payload would reach 2 GiB, beyond the setup file's limit";
    case kPayloadPackFailed: return "the compressor refused the entry";
    case kPayloadNotCodePage:
      return "name holds a character that the Windows code page 1252 (Western European) cannot hold";
    case kPayloadWindowsName:
      return "name that Windows cannot create or treats specially (one of <>:\"|?* or a control "
             "character, a part ending in a dot or a space, a device name such as CON, PRN, AUX, "
             "NUL, COM1-COM9, LPT1-LPT9, a name beginning with ~stp, which the setup keeps for its "
             "temporary files, or one in the form of a short name such as TESSZI~1.SET, which Windows "
             "can give another file as its second name)";
    case kPayloadChanged:
      return "changed while the build ran: replaced, moved, rewritten or resized since the folder was read";
    case kPayloadWriteFailed: return "cannot write the output";
    // For example, Readme.txt and README.TXT in one folder.
    case kPayloadCaseClash:
      return "names that differ only in letter case: Windows would hold one file for both";
    case kPayloadLinkOutside: return "a link whose target is missing or lies outside the folder";
    // Following such a link would descend without end: a/b pointing to a gives a/b/b/b and so on.
    case kPayloadLinkLoop: return "a link to a folder that holds it";
  }
  // Reached by values without a case; the parameter is a plain int, so compilers won't flag an
  // enumerator missing above.
  return "unknown failure";
}
