#include "SingleInstance.h"

namespace {

// No rendezvous is known here: every start runs as the only copy.
class NullSingleInstance : public SingleInstance
{
public:
    bool hasPrivateFolder() const override { return true; }
    QString noPrivateFolderText() const override { return QString(); }
    bool tryLock() override { return true; }
    bool askRunningCopyToShow(const ActivationRight &, int) override { return false; }
    bool listen(QObject *, std::function<void(const ActivationRight &)>) override { return false; }
};

} // namespace

std::unique_ptr<SingleInstance> createSingleInstance()
{
    return std::make_unique<NullSingleInstance>();
}
