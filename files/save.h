// A save: how a file's new bytes reach its name. The way is found by
// trying, and is settled before a byte is written. The name is looked up
// first (its links followed, stat), which settles some ways at once: a
// folder or a read-only file is refused, a special file, a second name or
// a sticky folder that refuses the rename is written in place. Otherwise
// each step that a new file or a replacement needs is tried in turn on the
// real folder and file: its unnamed file is made, a replacement's is given
// the old file's owner, group, mode and extended attributes, and the room
// for the bytes is reserved. The first step that fails says which way is
// left: a folder that takes no new file, an owner or attributes that cannot
// be given, or no room for a second copy lead to the write in place, whose
// room is reserved in the old file itself; what cannot be written at all is
// refused. A file made on the way is removed before the next way is tried.
// Only then is the way (SaveDecision) final; the save acts on it, and a
// test can read it:
//
//   NewFile   No file has the name. An unnamed file is made in the folder,
//             its room reserved, written, synced, and linked to the name,
//             which fails if a file has appeared there meanwhile. A failure
//             or a kill leaves no file. Where the file system has no
//             unnamed files, the name itself is created (O_EXCL) and removed
//             again on failure; a kill part-way leaves it, short.
//   Replace   A regular file has the name, and a new one can keep its owner,
//             group, mode, extended attributes and single name. An unnamed
//             file takes them, is written and synced, given a temporary name
//             beside the old one and renamed over it; the folder is synced
//             after (a folder that cannot be synced then is no failure: the
//             file has been replaced). A failure leaves the old file as it
//             was and nothing beside it. A kill leaves the old file or the
//             whole new one; a kill between naming and rename also leaves
//             the new file under its temporary name (.grafedit-save-PID-N.tmp).
//   InPlace   Written over the file itself, for a reason (Because):
//             a second name, an owner or group or attributes a new file
//             cannot have, a folder that takes no new file or refuses the
//             rename (read-only, sticky), a full disk, a special file. The
//             room is reserved first, so a full disk or a file-size limit
//             leaves the old file as it was. Once the first byte is written
//             the old bytes are gone: an I/O error or a kill part-way leaves
//             a damaged file (and nothing beside it), and where the file
//             system cannot reserve room (NFS, FUSE without fallocate), so
//             may a full disk.
//   Refuse    Nothing is written: a name that is no file, or a replacement
//             whose unnamed file cannot be made for another reason than a
//             full disk or a folder that takes none (an I/O error, say)
//             ("Unable to create file"), or a full disk where the old file's
//             room cannot be reserved or its blocks are not rewritten where
//             they are ("Stream write error"); the old file stays whole, and
//             the blocks that a reservation took go back (room.h).
#pragma once

#include <cstdint>
#include <string>

#include "byte_sink.h"

namespace files {

enum class SaveWay { NewFile, Replace, InPlace, Refuse };

enum class Because {
    Nothing,       // NewFile, Replace
    SecondName,    // the file has another name, which a new file would not have
    Owner,         // its owner or group cannot be given to a new file
    Folder,        // the folder takes no new file, or refuses the rename
    Attributes,    // its extended attributes cannot be given to a new file
    FullDisk,      // no room for a second copy (InPlace), nor in place (Refuse)
    SpecialFile,   // a FIFO, a device, a socket
    CannotCreate,  // Refuse: no such folder, a folder, a read-only file, no access,
                   // a replacement that cannot be made
};

struct SaveDecision {
    SaveWay way = SaveWay::Refuse;
    Because because = Because::CannotCreate;
    bool operator==(const SaveDecision&) const = default;
};

// "new file", "replace", "in place: second name", "refuse: full disk"...
std::string Describe(SaveDecision decision);

// What a save writes: a file format's encoder.
class SaveContent {
public:
    virtual ~SaveContent() = default;
    // How many bytes writeTo writes. Asked once, after the target is known
    // to be creatable and before any of its bytes changes; its own errors
    // (an encoder's refusal, no memory) pass through the save unchanged.
    virtual std::uint64_t size() = 0;
    // Writes exactly size() bytes.
    virtual void writeTo(ByteSink& sink) = 0;
};

// Saves `content` under `path`; throws ShownError with "Unable to create file
// \"<path>\"" or "Stream write error". `decided`, when given, holds the
// decision as soon as it is taken, also when the save then fails.
void Save(const std::string& path, SaveContent& content, SaveDecision* decided = nullptr);

}  // namespace files
