/*
 * Drives the commands that stage a PDF in the app's private folder and those that save text,
 * base64 data or a staged file where the user chose. The fixture makes two temporary folders: one
 * is published as XDG_RUNTIME_DIR and holds the private folder, the other stands for the user's
 * own. Tests of the copy command first stage a file with write_temp_pdf and pass on the path it
 * answers. Beside the answer's text, the tests look at the disk, because a refusal must leave no
 * new file and must not harm an old one.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "commands/printing/a4/a4_test_support.hpp"
#include "commands/printing/a4/operations.hpp"
#include "platform/file_sync.hpp"
#include "support/app_fixture.hpp"

namespace mq::a4 {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that bytes compare exactly. A missing file also gives an empty string, so use
// fs::exists to check for absence.
std::string saved_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DocumentFilesTest : public testing::AppFixture {
 protected:
  fs::path folder() const { return m_runtime.path() / "merquelia"; }
  fs::path user_file(const std::string& name) const { return m_user.path() / name; }
  // The error text of a rejected answer; empty when the command succeeded.
  std::string error_of(const command::Answer& a) {
    // Records no failure on success, so a table can use an empty error to mean "accepted".
    return a.ok ? std::string() : nlohmann::json::parse(a.json).get<std::string>();
  }
  // Fails the test on a rejection but still returns, with an empty path.
  std::string staged_path(const command::Answer& a) {
    EXPECT_TRUE(a.ok) << a.json;
    return a.ok ? nlohmann::json::parse(a.json).get<std::string>() : std::string();
  }

  // m_runtime must come before m_env, which reads its path when it is built.
  testing::TempDir m_runtime, m_user;
  testing::ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime.path().string()};
};

// "%PDF-1" as base64, then whole groups of "A" up to `size` characters.
std::string pdf_base64_of_size(std::size_t size) {
  // The size must be a multiple of 4 and at least 8, or the text is no longer base64 with a whole
  // head. Size 12 gives "JVBERi0xAAAA", which decodes to the 6 bytes of the head and 3 zero bytes.
  std::string text = "JVBERi0x";
  text.resize(size, 'A');
  return text;
}

TEST_F(DocumentFilesTest, SaveBase64AcceptsOnlyStrictBase64) {
  struct Case {
    const char* label;
    std::string data;
    std::string saved;   // the file's content when accepted
    std::string error;   // the start of the error otherwise
  };
  // Two characters carry 12 bits, of which one byte uses 8. "QQ==" leaves 0000 over and passes,
  // while "QR==" leaves 0001 and is refused. Positions in the errors count from 1, so the blank in
  // "QU JD" is at 3.
  const Case cases[] = {
      {"padding kept", "QUI=", "AB", ""},
      {"two padding characters", "QQ==", "A", ""},
      {"data URL head dropped", "data:application/octet-stream;base64,QUJD", "ABC", ""},
      {"blanks at both ends", " \n QUJD\t ", "ABC", ""},
      {"padding missing", "QUI", "", "Contenido codificado incorrectamente: la longitud"},
      {"leftover bits", "QR==", "", "Contenido codificado incorrectamente: los bits sobrantes"},
      {"blank inside", "QU JD", "", "Contenido codificado incorrectamente: carácter no válido en la posición 3"},
      {"URL-safe alphabet", "-_8=", "", "Contenido codificado incorrectamente: carácter no válido en la posición 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto target = user_file("salida.bin");
    // Cleared in each round, so a file saved by an earlier case cannot pass for one written by a
    // refused call.
    fs::remove(target);
    const auto answer = call("save_base64_as", {{"destination", target.string()}, {"dataBase64", c.data}});
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok) << answer.json;
      EXPECT_EQ(saved_text(target), c.saved);
    } else {
      EXPECT_TRUE(error_of(answer).starts_with(c.error)) << answer.json;
      EXPECT_FALSE(fs::exists(target));
    }
  }
}

// A destination the user names is a regular file or a new name in a real
// folder: anything else is refused at once, before a byte is written and
// without waiting on a FIFO that nobody reads.
TEST_F(DocumentFilesTest, SavesRefuseWhatIsNoRegularFileWithoutWaiting) {
  // Opening a FIFO for writing normally blocks until someone reads it, so a save that opened it
  // before checking its type would hang this test.
  const fs::path fifo = user_file("tuberia");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, user_file("enlace_a_tuberia"));
  fs::create_directories(user_file("carpeta"));
  const std::string staged = staged_path(call("write_temp_pdf", {{"pdfBase64", "JVBERi0xLjQK"}}));
  // Runs the three saves on one target. A braced list is evaluated from left to right, so the
  // staged PDF is written last.
  const auto saves = [&](const fs::path& target) {
    return std::vector<command::Answer>{
        call("save_text_file_as", {{"destination", target.string()}, {"content", "hola"}}),
        call("save_base64_as", {{"destination", target.string()}, {"dataBase64", "aG9sYQ=="}}),
        call("save_temp_file_as", {{"source", staged}, {"destination", target.string()}}),
    };
  };
  struct Case {
    const char* label;
    fs::path target;
    std::string error;
  };
  const Case cases[] = {
      {"FIFO", fifo, "No se pudo guardar el archivo: no es un archivo regular"},
      {"link to a FIFO", user_file("enlace_a_tuberia"), "No se pudo guardar el archivo: no es un archivo regular"},
      {"device", "/dev/null", "No se pudo guardar el archivo: no es un archivo regular"},
      {"folder", user_file("carpeta"), "No se pudo guardar el archivo: es una carpeta"},
      {"missing folder", user_file("no_existe/nota.txt"), "No se pudo guardar el archivo: la carpeta no existe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& answer : saves(c.target)) EXPECT_EQ(error_of(answer), c.error);
  }
  // The missing parent folder is not created on the way to the refusal.
  EXPECT_FALSE(fs::exists(user_file("no_existe")));
  // A file in place is replaced whole, also through a link to it.
  std::ofstream(user_file("vieja.txt")) << "un texto anterior más largo";
  fs::create_symlink(user_file("vieja.txt"), user_file("enlace_a_vieja"));
  for (const auto& answer : saves(user_file("enlace_a_vieja"))) ASSERT_TRUE(answer.ok) << answer.json;
  // The content comes from the last of the three saves. It is shorter than the old text, so a save
  // that overwrote in place without truncating would leave a tail here.
  EXPECT_EQ(saved_text(user_file("vieja.txt")), "%PDF-1.4\n");
}

TEST_F(DocumentFilesTest, SizeLimitsHoldAtTheByte) {
  // 28 * 1024 * 1024 for the saves and 50 * 1024 * 1024 for a staged PDF. For base64 input both
  // count the characters received, not the decoded bytes.
  constexpr std::size_t kSaved = 29'360'128, kPdf = 52'428'800;
  const auto text_file = user_file("texto.txt");
  EXPECT_TRUE(call("save_text_file_as", {{"destination", text_file.string()}, {"content", std::string(kSaved, 'x')}}).ok);
  EXPECT_EQ(fs::file_size(text_file), kSaved);
  // Removed so that the check after the refusal cannot find the accepted file.
  fs::remove(text_file);
  EXPECT_EQ(error_of(call("save_text_file_as",
                          {{"destination", text_file.string()}, {"content", std::string(kSaved + 1, 'x')}})),
            "El archivo supera el límite permitido");
  EXPECT_FALSE(fs::exists(text_file));

  const auto b64_file = user_file("datos.bin");
  // 29,360,128 characters are a multiple of 4 and decode to 22,020,096 zero bytes; this command
  // does not ask for a PDF head.
  EXPECT_TRUE(call("save_base64_as", {{"destination", b64_file.string()}, {"dataBase64", std::string(kSaved, 'A')}}).ok);
  // One byte more is refused by size, not by decoding.
  EXPECT_EQ(error_of(call("save_base64_as",
                          {{"destination", b64_file.string()}, {"dataBase64", std::string(kSaved + 1, 'A')}})),
            "El archivo supera el límite permitido");

  const std::string staged = staged_path(call("write_temp_pdf", {{"pdfBase64", pdf_base64_of_size(kPdf)}}));
  // Four characters give three bytes: 52,428,800 / 4 * 3 = 39,321,600.
  EXPECT_EQ(fs::file_size(staged), kPdf / 4 * 3);
  fs::remove(staged);
  // Four characters more, not one, keep the base64 valid, so size is the only ground for refusal.
  EXPECT_EQ(error_of(call("write_temp_pdf", {{"pdfBase64", pdf_base64_of_size(kPdf + 4)}})),
            "El PDF supera el límite permitido (50 MB)");
  EXPECT_EQ(testing::temp_folder_names(folder()), std::vector<std::string>{});
}

TEST_F(DocumentFilesTest, WriteTempPdfStagesPrivateFilesWithSafeNames) {
  const std::string pdf = "data:application/pdf;base64,JVBERi0xLjQK";
  struct Case {
    const char* label;
    nlohmann::json prefix;  // null: not sent
    std::string name_start;
  };
  // Unwanted characters are replaced one for one: "../../" becomes six underscores, after the one
  // that follows "merquelia". A prefix of 80 letters is cut to 64, and a blank one counts as not
  // sent.
  const Case cases[] = {
      {"no prefix", nullptr, "merquelia_documento_"},
      {"blank prefix", "   ", "merquelia_documento_"},
      {"trimmed prefix", "  factura ", "merquelia_factura_"},
      {"hostile prefix", "../../etc/x y", "merquelia_______etc_x_y_"},
      {"long prefix", std::string(80, 'a'), "merquelia_" + std::string(64, 'a') + "_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    nlohmann::json args = {{"pdfBase64", pdf}};
    // A null prefix leaves the argument out of the call altogether instead of sending a JSON null.
    if (!c.prefix.is_null()) args["filePrefix"] = c.prefix;
    const fs::path staged = staged_path(call("write_temp_pdf", args));
    EXPECT_EQ(staged.parent_path(), folder());
    const std::string name = staged.filename().string();
    ASSERT_TRUE(name.starts_with(c.name_start)) << name;
    // What follows the prefix must be a random UUID: the 4 is its version and [89ab] its variant
    // digit. It keeps two documents with the same prefix apart.
    EXPECT_TRUE(std::regex_match(name.substr(c.name_start.size()),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.pdf")))
        << name;
    EXPECT_EQ(saved_text(staged), "%PDF-1.4\n");
    struct stat st{};
    ASSERT_EQ(::stat(staged.c_str(), &st), 0);
    // The mask keeps the permission bits alone; 0600 lets the owner read and write and gives group
    // and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(DocumentFilesTest, WriteTempPdfRefusesWhatIsNotAPdfWithoutWritingAFile) {
  struct Case {
    std::string data;
    std::string error;
  };
  // The two kinds of refusal differ: input that decodes but lacks the PDF head is no valid PDF,
  // while "JVBER", with 5 characters, fails in the decoding and says why.
  const Case cases[] = {
      {"iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB", "El documento recibido no es un PDF válido"},  // a PNG head
      {"JVBER", "El PDF A4 está codificado incorrectamente: la longitud no es múltiplo de 4 (falta el relleno \"=\")"},
      {"", "El documento recibido no es un PDF válido"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(error_of(call("write_temp_pdf", {{"pdfBase64", c.data}})), c.error);
  }
  EXPECT_EQ(testing::temp_folder_names(folder()), std::vector<std::string>{});
}

// The copy reads its source whole: one over the bound is refused unread, and
// nothing is written. The file is sparse, so the test writes almost nothing.
TEST_F(DocumentFilesTest, ATempFileOverItsBoundIsNotCopied) {
  const fs::path staged = staged_path(call("write_temp_pdf", {{"pdfBase64", "JVBERi0xLjQK"}}));
  // 64 * 1024 * 1024 bytes and one more. Growing the file after staging gets round the smaller
  // limit of write_temp_pdf.
  fs::resize_file(staged, 67'108'864 + 1);
  const auto target = user_file("copia.pdf");
  EXPECT_EQ(error_of(call("save_temp_file_as", {{"source", staged.string()}, {"destination", target.string()}})),
            "El archivo temporal supera el límite permitido (64 MB)");
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(DocumentFilesTest, SaveTempFileAsCopiesOnlyFilesOfThePrivateFolder) {
  const fs::path staged = staged_path(call("write_temp_pdf", {{"pdfBase64", "JVBERi0xLjQK"}}));
  const auto target = user_file("copia.pdf");
  ASSERT_TRUE(call("save_temp_file_as", {{"source", staged.string()}, {"destination", target.string()}}).ok);
  EXPECT_EQ(saved_text(target), "%PDF-1.4\n");
  // The command copies and does not move: the staged file stays for later use.
  EXPECT_TRUE(fs::exists(staged));

  std::ofstream(user_file("fuera.pdf")) << "%PDF-secreto";
  // The link's own path lies inside the folder, so the check has to follow it to the real file to
  // refuse it.
  fs::create_symlink(user_file("fuera.pdf"), folder() / "merquelia_enlace.pdf");
  // "merquelia2" begins with the private folder's name, so comparing paths as plain text would let
  // it through; whole path components have to match.
  fs::create_directories(m_runtime.path() / "merquelia2");
  std::ofstream(m_runtime.path() / "merquelia2" / "x.pdf") << "%PDF-";
  fs::create_directories(folder() / "sub");
  std::ofstream(folder() / "sub" / "dentro.pdf") << "%PDF-sub";
  // Reading a FIFO without a writer would block, so its type must be found out before it is opened
  // for reading.
  ASSERT_EQ(::mkfifo((folder() / "merquelia_tuberia.pdf").c_str(), 0600), 0);
  struct Case {
    const char* label;
    std::string source;
    std::string error;
  };
  // An empty error marks the accepted case: a file in a sub-folder still counts as inside. A
  // missing file within the folder gets its own message, not the one for a forbidden path.
  const Case cases[] = {
      {"outside the folder", user_file("fuera.pdf").string(), "Ruta no permitida"},
      {"a link leading out", (folder() / "merquelia_enlace.pdf").string(), "Ruta no permitida"},
      {"dot-dot out of the folder", (folder() / ".." / "merquelia2" / "x.pdf").string(), "Ruta no permitida"},
      {"a sibling with the folder's name as prefix", (m_runtime.path() / "merquelia2" / "x.pdf").string(),
       "Ruta no permitida"},
      {"deleted source", (folder() / "merquelia_borrado.pdf").string(), "El archivo temporal ya no existe"},
      {"sub-folder", (folder() / "sub" / "dentro.pdf").string(), ""},
      {"a FIFO, which no one writes", (folder() / "merquelia_tuberia.pdf").string(),
       "El archivo temporal no es un archivo regular"},
      {"a folder", (folder() / "sub").string(), "El archivo temporal no es un archivo regular"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The successful copy above, or an earlier case, may have left the target; it must be gone for
    // the existence check below to mean something.
    fs::remove(target);
    const auto answer = call("save_temp_file_as", {{"source", c.source}, {"destination", target.string()}});
    EXPECT_EQ(error_of(answer), c.error);
    // The target exists exactly when the copy was accepted.
    EXPECT_EQ(fs::exists(target), c.error.empty());
  }
}

// A full disk at any step of a save-as leaves the file it was replacing
// whole, and nothing beside it; through a link, the link stays a link.
TEST_F(DocumentFilesTest, ARefusedSaveAsLeavesTheFileItWasReplacing) {
  const fs::path staged = staged_path(call("write_temp_pdf", {{"pdfBase64", "JVBERi0xLjQK"}}));
  const auto target = user_file("informe.txt");
  const auto link = user_file("enlace.txt");
  // The base64 save goes through this link and the other two name the file itself, so both ways of
  // replacing it are covered.
  fs::create_symlink(target, link);
  const struct {
    const char* command;
    json::Json args;
  } saves[] = {
      {"save_text_file_as", {{"destination", target.string()}, {"content", "nuevo contenido"}}},
      {"save_base64_as", {{"destination", link.string()}, {"dataBase64", "QUJD"}}},
      {"save_temp_file_as", {{"source", staged.string()}, {"destination", target.string()}}},
  };
  for (const auto& save : saves) {
    SCOPED_TRACE(save.command);
    for (int step = 1; step <= 3; ++step) {
      SCOPED_TRACE(step);
      // The old content is put back before the fault is armed, so the fault can strike only inside
      // the command.
      std::ofstream(target, std::ios::trunc) << "el archivo de antes";
      platform::FileFaults faults{.fail_at = step};
      platform::for_test_arm_file_faults(&faults);
      const auto answer = call(save.command, save.args);
      // Disarmed before the assertions: `faults` is local to this round, and an ASSERT that
      // returned early would leave a pointer to a dead object armed.
      platform::for_test_arm_file_faults(nullptr);
      // Shows that the fault was really reached; without it, a command with fewer than three steps
      // would pass for one that survived the failure.
      ASSERT_FALSE(faults.failed.empty());
      EXPECT_EQ(error_of(answer), "No se pudo guardar el archivo: no queda espacio en el disco");
      EXPECT_EQ(saved_text(target), "el archivo de antes");
      EXPECT_TRUE(fs::is_symlink(link));
      std::set<std::string> names;
      for (const auto& entry : fs::directory_iterator(m_user.path())) names.insert(entry.path().filename().string());
      // Two names and no more: a temporary file left beside the target would show up here.
      EXPECT_EQ(names, (std::set<std::string>{"enlace.txt", "informe.txt"}));
    }
    // The same call without a fault succeeds, so the failures above came from the fault and not
    // from the arguments.
    EXPECT_TRUE(call(save.command, save.args).ok);
    EXPECT_NE(saved_text(target), "el archivo de antes");
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

TEST_F(DocumentFilesTest, AnUnsafeTemporaryFolderIsRefused) {
  // A regular file takes the place where the private folder belongs, so the folder can be neither
  // created nor used.
  std::ofstream(folder()) << "no soy una carpeta";
  const auto staged = call("write_temp_pdf", {{"pdfBase64", "JVBERi0xLjQK"}});
  EXPECT_TRUE(error_of(staged).starts_with("No se pudo preparar el PDF A4: No se pudo resolver la carpeta temporal: "))
      << staged.json;
  // The copy fails on resolving the folder too, before it judges the source path. Its message
  // lacks the opening that write_temp_pdf puts before the same cause.
  const auto copied = call("save_temp_file_as", {{"source", folder().string()}, {"destination", user_file("c").string()}});
  EXPECT_TRUE(error_of(copied).starts_with("No se pudo resolver la carpeta temporal: ")) << copied.json;
}

TEST_F(DocumentFilesTest, TempDocumentPathAndOpening) {
  const auto path = temp_document_path("factura", ".pdf");
  ASSERT_TRUE(path.ok());
  EXPECT_TRUE(path.value().filename().string().ends_with(".pdf"));
  EXPECT_EQ(path.value().filename().string().find(".."), std::string::npos);
  // The same prefix gives another name on a second call, and the extension is passed here without
  // its dot.
  EXPECT_NE(temp_document_path("factura", "pdf").value(), path.value());
  // The function gives out a path and does not create the file; that is left to the caller.
  EXPECT_FALSE(fs::exists(path.value()));

  // A missing document comes back as an error of its own instead of being left to the default
  // application.
  const auto opened = open_file_with_default_app(folder() / "merquelia_no_existe.pdf");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message, "El documento A4 no existe");
}

}  // namespace
}  // namespace mq::a4
