// The sample archive's seed, compiled in from standin/archive/seed/ (see archive.cmake):
// schema.sql, data.sql and the content files under files/.
#ifndef STANDIN_ARCHIVE_SEED_FILES_H
#define STANDIN_ARCHIVE_SEED_FILES_H

#include <cstddef>

namespace standin::archive {

struct SeedFile {
    const char* name;  // relative to seed/, such as "files/receipt.png"
    const unsigned char* bytes;
    std::size_t size;
};

extern const SeedFile kSeedFiles[];
extern const std::size_t kSeedFileCount;

}  // namespace standin::archive

#endif  // STANDIN_ARCHIVE_SEED_FILES_H
