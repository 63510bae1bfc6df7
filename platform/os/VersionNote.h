#pragma once

// Version data that a program carries in its ELF file, read back by readFileVersionInfo().
//
// Form: one ELF note in the allocated section ".note.kvt.version" (SHT_NOTE):
//   namesz = 4, name = "KVT\0", type = 1 (KVT_NOTE_TYPE_VERSION)
//   descriptor, in the file's byte order:
//     uint32 layout       = 1
//     uint16 fileVersion[4]  (major, minor, release, build)
//     uint32 fileFlags       (1 debug, 2 pre-release/beta, 8 private build, 32 special build)
//     char   fileDescription[] UTF-8, NUL-terminated
//     char   productVersion[]  UTF-8, NUL-terminated
// The descriptor is padded to 4 bytes as every ELF note.
//
// Use KVT_VERSION_NOTE once in one source file of the program (or kvt_embed_version_note() in
// CMake, see VersionNote.cmake). The arguments must be literals: numbers and string literals.

#define KVT_NOTE_NAME "KVT"
#define KVT_NOTE_TYPE_VERSION 1
#define KVT_NOTE_LAYOUT 1

#define KVT_VERSION_NOTE_STR_(x) #x
#define KVT_VERSION_NOTE_STR(x) KVT_VERSION_NOTE_STR_(x)

// clang-format off
#define KVT_VERSION_NOTE(v1, v2, v3, v4, flags, description, productVersion)                         \
    __asm__(".pushsection .note.kvt.version,\"a\",@note\n"                                         \
            ".balign 4\n"                                                                          \
            ".long 2f - 1f\n"                                                                      \
            ".long 4f - 3f\n"                                                                      \
            ".long " KVT_VERSION_NOTE_STR(KVT_NOTE_TYPE_VERSION) "\n"                               \
            "1: .asciz \"" KVT_NOTE_NAME "\"\n"                                                    \
            "2: .balign 4\n"                                                                       \
            "3: .long " KVT_VERSION_NOTE_STR(KVT_NOTE_LAYOUT) "\n"                                  \
            ".short " #v1 ", " #v2 ", " #v3 ", " #v4 "\n"                                          \
            ".long " #flags "\n"                                                                   \
            ".asciz " #description "\n"                                                            \
            ".asciz " #productVersion "\n"                                                         \
            "4: .balign 4\n"                                                                       \
            ".popsection\n")
// clang-format on
