#include "collect/CrawlOverflowFile.h"

#include "collect/AddressListFiles.h"

namespace velmora {

bool CrawlOverflowFile::Start()
{
    m_dirty = false;
    return WriteAddressFile(m_path, m_lines);
}

bool CrawlOverflowFile::Save()
{
    if (!m_dirty)
        return true;
    m_dirty = false;
    return WriteAddressFile(m_path, m_lines);
}

} // namespace velmora
