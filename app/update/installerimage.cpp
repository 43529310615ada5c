/*
 * Accepts a byte buffer as an executable by its ELF headers alone. isComplete first compares
 * class, byte order and machine with those read from /proc/self/exe, then lets elfTablesInside
 * check that the tables and segments fit the buffer. The identity comparison has to come first,
 * because the header structs are read in native layout.
 */
#include "installerimage.h"

#include <QFile>

#include <elf.h>

#include <cstring>

namespace {

// The ELF identity of the running program: class, byte order and machine to match.
struct ElfIdentity
{
    unsigned char elfClass = 0;
    unsigned char data = 0;
    quint16 machine = 0;
};

ElfIdentity ownIdentity()
{
    // Read once per process. A failed read is kept too: class 0 equals neither ELFCLASS32 nor
    // ELFCLASS64, so isComplete then returns false for any input.
    static const ElfIdentity identity = [] {
        ElfIdentity own;
        QFile self(QStringLiteral("/proc/self/exe"));
        if (!self.open(QIODevice::ReadOnly))
            return own;
        const QByteArray header = self.read(sizeof(Elf64_Ehdr));
        if (header.size() < EI_NIDENT + 4)
            return own;
        own.elfClass = uchar(header[EI_CLASS]);
        own.data = uchar(header[EI_DATA]);
        std::memcpy(&own.machine, header.constData() + EI_NIDENT + 2, sizeof own.machine);
        return own;
    }();
    return identity;
}

template <typename Header, typename ProgramHeader, typename SectionHeader>
bool elfTablesInside(const QByteArray &bytes)
{
    const quint64 size = quint64(bytes.size());
    if (size < sizeof(Header))
        return false;
    Header header;
    // Copied rather than cast, since the buffer may not be aligned for the struct.
    std::memcpy(&header, bytes.constData(), sizeof header);
    if (header.e_ehsize != sizeof(Header) || (header.e_type != ET_EXEC && header.e_type != ET_DYN)
        || header.e_version != EV_CURRENT || header.e_phnum == 0 || header.e_phentsize != sizeof(ProgramHeader))
        return false;
    // Subtracting avoids the wrap that offset + length could have: with size 100, offset 90 and
    // length 20, 20 <= 10 fails.
    const auto inside = [size](quint64 offset, quint64 length) { return offset <= size && length <= size - offset; };
    if (!inside(header.e_phoff, quint64(header.e_phnum) * header.e_phentsize))
        return false;
    // Section headers are optional in an executable, so a count of zero passes.
    if (header.e_shnum != 0
        && (header.e_shentsize != sizeof(SectionHeader) || !inside(header.e_shoff, quint64(header.e_shnum) * header.e_shentsize)))
        return false;
    for (quint64 i = 0; i < header.e_phnum; ++i) {
        ProgramHeader program;
        std::memcpy(&program, bytes.constData() + header.e_phoff + i * sizeof(ProgramHeader), sizeof program);
        // p_filesz, not p_memsz: zero-filled data takes no room in the file.
        if (program.p_type != PT_NULL && !inside(program.p_offset, program.p_filesz))
            return false;
    }
    return true;
}

} // namespace

namespace InstallerImage {

bool isComplete(const QByteArray &bytes)
{
    if (bytes.size() < EI_NIDENT || std::memcmp(bytes.constData(), ELFMAG, SELFMAG) != 0
        || uchar(bytes[EI_VERSION]) != EV_CURRENT)
        return false;
    const ElfIdentity own = ownIdentity();
    if (uchar(bytes[EI_CLASS]) != own.elfClass || uchar(bytes[EI_DATA]) != own.data)
        return false;
    // e_machine follows e_ident and e_type in both classes
    quint16 machine = 0;
    if (bytes.size() < EI_NIDENT + 4)
        return false;
    std::memcpy(&machine, bytes.constData() + EI_NIDENT + 2, sizeof machine);
    if (machine != own.machine)
        return false;
    if (own.elfClass == ELFCLASS64)
        return elfTablesInside<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(bytes);
    if (own.elfClass == ELFCLASS32)
        return elfTablesInside<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(bytes);
    return false;
}

} // namespace InstallerImage
