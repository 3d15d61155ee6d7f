// The installer's set-up of the installed photo document: its folders made full paths once, read back by the
// board's photo data.
#include "tests/support/TestSupport.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "modules/photo/PhotoData.h"
#include "settings/PhotoDataSetup.h"

#include <gtest/gtest.h>

namespace {

// The cases run PreparePhotoDataFile over a document in a temporary folder and read the result
// back through an XPath query, once also through CPhotoData. The text below mixes the kinds of
// path that decide what happens: two relative folders that get the all-users folder in front, and
// an absolute, a parent-relative and an empty one that stay. The relative file entry must stay
// too, since only folder elements are rewritten.
const char kPhotoXml[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                         "<conf_data>\r\n\t<main layout=\"TileLayout\">\r\n"
                         "\t\t<contents file_format=\"png\">\r\n"
                         "\t\t\t<folder path=\"Norvane Corporation\\Pellux Daytide\\Sample Pictures\"/>\r\n"
                         "\t\t\t<file path=\"Norvane Corporation\\sea.jpg\"/>\r\n"
                         "\t\t\t<folder path=\"D:\\Pictures\"/>\r\n"
                         "\t\t\t<folder path=\"..\\Elsewhere\"/>\r\n"
                         "\t\t\t<folder path=\"\"/>\r\n"
                         "\t\t\t<folder path=\"Shared Pictures\"/>\r\n"
                         "\t\t</contents>\r\n\t</main>\r\n</conf_data>\r\n";

// Gives the text of the nodes that the XPath selects, in the order the node list returns them. A
// document that does not load gives an empty list, so a comparison with expected paths fails
// instead of crashing.
std::vector<std::wstring> Paths(const std::wstring& file, const std::wstring& xpath)
{
    std::vector<std::wstring> paths;
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMNodeList> nodes;
    if (doc.LoadFile(file) != S_OK || SelectXmlNodes(doc.Get(), xpath, nodes) != S_OK) {
        return paths;
    }
    fw::ComPtr<IXMLDOMNode> node;
    while (nodes->nextNode(node.Put()) == S_OK) {
        // The result is ignored on purpose: an empty path attribute still adds an entry, and the
        // expected lists count it.
        std::wstring text;
        (void)GetXmlNodeText(node.Get(), text);
        paths.push_back(text);
    }
    return paths;
}

class PhotoDataSetupTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
    std::wstring Data() const { return m_dir / L"data.xml"; }

    // Declared first and so destroyed last: COM is up before a test body creates an XML document
    // and stays up until the folder is gone.
    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
    const std::wstring m_common = L"C:\\ProgramData";
};

} // namespace

TEST_F(PhotoDataSetupTest, RelativeFoldersGetTheAllUsersFolderOnceAndTheRestStays)
{
    ASSERT_TRUE(ts::WriteFileBytes(Data(), kPhotoXml));
    ::SetFileAttributesW(Data().c_str(), FILE_ATTRIBUTE_READONLY);
    // The file is read-only by now, so success here also shows that the attribute does not stop
    // the rewrite.
    ASSERT_TRUE(PreparePhotoDataFile(Data(), m_common));
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\ProgramData\\Norvane Corporation\\Pellux Daytide\\Sample Pictures",
                                         L"D:\\Pictures", L"..\\Elsewhere", L"", L"C:\\ProgramData\\Shared Pictures"}),
              Paths(Data(), L"/conf_data/main/contents/folder/@path"));
    EXPECT_EQ((std::vector<std::wstring>{L"Norvane Corporation\\sea.jpg"}),
              Paths(Data(), L"/conf_data/main/contents/file/@path"));
    EXPECT_EQ((std::vector<std::wstring>{L"png"}), Paths(Data(), L"/conf_data/main/contents/@file_format"));

    // A second run of the installer does not put the folder in front once more.
    const std::string once = ts::ReadFileOr(Data());
    // A run with nothing left to change still reports success; the comparison after it is of the
    // whole file, not only of the paths.
    EXPECT_TRUE(PreparePhotoDataFile(Data(), m_common));
    EXPECT_EQ(once, ts::ReadFileOr(Data()));

    // The board's photo data reads the prepared folder.
    CPhotoData data(PhotoProgram::kSettings);
    ASSERT_EQ(1, data.Load(Data(), 0));
    ASSERT_FALSE(data.m_elements.empty());
    EXPECT_EQ(L"C:\\ProgramData\\Norvane Corporation\\Pellux Daytide\\Sample Pictures", data.m_elements[0]->m_strPath);
}

TEST_F(PhotoDataSetupTest, ADocumentWithoutContentsIsLeftAlone)
{
    const struct {
        const char* name;
        std::string xml;
    } cases[] = {
        {"no contents", "<conf_data><main layout=\"TileLayout\"/></conf_data>"},
        {"no main", "<conf_data><contents><folder path=\"x\"/></contents></conf_data>"},
        {"not a document", "<conf_data><main>"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ts::WriteFileBytes(Data(), c.xml));
        EXPECT_FALSE(PreparePhotoDataFile(Data(), m_common)) << c.name;
        EXPECT_EQ(c.xml, ts::ReadFileOr(Data())) << c.name;
    }
    // A missing file is a failure as well, and the attempt must not leave a new file behind.
    EXPECT_FALSE(PreparePhotoDataFile(m_dir / L"missing.xml", m_common));
    EXPECT_FALSE(ts::Exists(m_dir / L"missing.xml"));
}
