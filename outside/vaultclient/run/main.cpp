// vonkrun: runs one task with a task add-in in a process of its own, for
// the archive server, so an add-in that crashes or hangs ends only this
// process. Arguments: the add-in library and the add-in's class id; the
// task arrives on standard input as one JSON object (task, taskGuid,
// instance, instanceGuid, status, vars: name -> text). The answer is one
// JSON line on standard output: the add-in's HRESULT ("hr") and its output
// or reason ("text"). Exit status 0 with an answer, 3 when the library is no
// add-in or the input is bad, 2 for a wrong command line; any other end
// (a signal) means the add-in failed while it ran.

#include "outside/vaultclient/addinkit.h"
#include "platform/toolargs.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace {

// The task instance as the add-in sees it while it runs.
class RunInstance final : public ComObject<IVonkTaskInstance>
{
public:
    explicit RunInstance(QJsonObject input) : m_in(std::move(input)) {}
    HRESULT GetInstanceID(std::int64_t *id) override
    {
        if (!id)
            return E_POINTER;
        *id = m_in.value(QStringLiteral("instance")).toString().toLongLong();
        return S_OK;
    }
    HRESULT GetInstanceGUID(BStr *guid) override { return text(QStringLiteral("instanceGuid"), guid); }
    HRESULT GetTaskGUID(BStr *guid) override { return text(QStringLiteral("taskGuid"), guid); }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT GetStatus(std::int32_t *status) override
    {
        if (!status)
            return E_POINTER;
        *status = std::int32_t(m_in.value(QStringLiteral("status")).toInt());
        return S_OK;
    }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT GetVar(const Variant &key, Variant *value) override
    {
        BStr name;
        return key.toBStr(&name) ? GetVarByName(name, value) : E_INVALIDARG;
    }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT GetVarByName(const BStr &name, Variant *value) override
    {
        if (!value)
            return E_POINTER;
        const QJsonObject vars = m_in.value(QStringLiteral("vars")).toObject();
        const auto it = vars.constFind(name.toString());
        if (it == vars.constEnd()) {
            *value = Variant::fromString(QString());
            return S_FALSE;
        }
        *value = Variant::fromString(it->toString());
        return S_OK;
    }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT GetTaskName(BStr *name) override { return text(QStringLiteral("task"), name); }

private:
    HRESULT text(const QString &key, BStr *out) const
    {
        if (!out)
            return E_POINTER;
        *out = BStr(m_in.value(key).toString());
        return S_OK;
    }
    QJsonObject m_in;
};

void answer(HRESULT hr, const QString &text)
{
    QJsonObject out;
    out.insert(QStringLiteral("hr"), qint64(hr));
    out.insert(QStringLiteral("text"), text);
    const QByteArray line = QJsonDocument(out).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

constexpr int kBadInput = 3;

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2) {
        if (const auto status = hs::answerHelpOrVersion(
                2, argv, "vonkrun",
                "usage: vonkrun <library> <class id>\n"
                "Runs one task (a JSON object on standard input) with the task add-in of the library\n"
                "and prints its answer as one JSON line. The archive server starts it.\n"))
            return *status;
        if (std::strncmp(argv[1], "--", 2) == 0)
            return hs::refuseUnknownOption("vonkrun", argv[1]);
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: vonkrun <library> <class id>\n");
        return 2;
    }
    const auto classId = Guid::parse(QString::fromLocal8Bit(argv[2]));
    if (!classId) {
        std::fprintf(stderr, "The class id is not valid.\n");
        return kBadInput;
    }
    // The task's description is small; more than this is no task.
    constexpr qsizetype kMaxInput = 4 * 1024 * 1024;
    QByteArray bytes;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) {
        bytes.append(chunk, qsizetype(n));
        if (bytes.size() > kMaxInput) {
            std::fprintf(stderr, "The task is too large.\n");
            return kBadInput;
        }
    }
    const QJsonObject input = QJsonDocument::fromJson(bytes).object();
    if (input.isEmpty()) {
        std::fprintf(stderr, "The task is not valid.\n");
        return kBadInput;
    }
    void *handle = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "The add-in cannot be loaded: %s\n", ::dlerror());
        return kBadInput;
    }
    auto create = reinterpret_cast<PFN_VonkCreateAddIn>(::dlsym(handle, vonk::kFactorySymbol));
    ComPtr<IVonkAddIn5> addIn;
    if (!create || FAILED(create(*classId, IVonkAddIn5::iid, addIn.putVoid())) || !addIn) {
        std::fprintf(stderr, "The library is not a task add-in.\n");
        return kBadInput;
    }
    ComPtr<IVonkTaskInstance> instance = makeComObject<IVonkTaskInstance, RunInstance>(input);
    AddInCmdRecord record;
    record.mlType = vonk::kCmdTaskRun;
    record.mpTaskInstance = instance.get();
    const HRESULT hr = addIn->RunCommand(&record, nullptr);
    answer(hr, record.moText.toString());
    // The add-in's objects go before its library would.
    addIn.reset();
    instance.reset();
    return 0;
}
