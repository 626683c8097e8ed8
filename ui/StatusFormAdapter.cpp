#include "ui/StatusFormAdapter.h"

#include "ui/StatusForm.h"
#include "ui/UserInterface.h"

TStatusFormAdapter::TStatusFormAdapter(int AFlags) : FForm(new TStatusForm)
{
    FForm->SetButtons((AFlags & 1) != 0, (AFlags & 2) != 0);
}

TStatusFormAdapter::~TStatusFormAdapter()
{
    const bool inLoop = FForm->InModalLoop();
    Close();
    // The last reference may go from an event handled inside the form's own
    // modal loop; the form must outlive that loop.
    if (inLoop)
        FForm->deleteLater();
    else
        delete FForm;
}

QString TStatusFormAdapter::GetCaption() const { return FForm->Caption(); }
void TStatusFormAdapter::SetCaption(const QString &caption) { FForm->SetCaption(caption); }
QString TStatusFormAdapter::GetInfo() const { return FForm->Info(); }
void TStatusFormAdapter::SetInfo(const QString &info) { FForm->SetInfo(info); }
bool TStatusFormAdapter::GetProgressMode() const { return FForm->ProgressMode(); }
void TStatusFormAdapter::SetProgressMode(bool determinate) { FForm->SetProgressMode(determinate); }
int TStatusFormAdapter::GetMax() const { return FForm->Max(); }
void TStatusFormAdapter::SetMax(int max) { FForm->SetMax(max); }
int TStatusFormAdapter::GetPosition() const { return FForm->Position(); }
void TStatusFormAdapter::SetPosition(int position) { FForm->SetPosition(position); }

int TStatusFormAdapter::ShowModal()
{
    // Keeps this adapter alive for the loop even if its last outside
    // reference goes meanwhile.
    const std::shared_ptr<TStatusFormAdapter> keep = weak_from_this().lock();
    return FForm->ShowModal();
}

void TStatusFormAdapter::Show()
{
    FForm->show();
}

void TStatusFormAdapter::Hide()
{
    FForm->hide();
}

void TStatusFormAdapter::Close()
{
    if (FForm->InModalLoop())
        FForm->done(mrClose);
    else
        FForm->close();
}

void TStatusFormAdapter::setModal()
{
    FForm->setModal();
}

void TStatusFormAdapter::unsetModal()
{
    FForm->unsetModal();
    Close();
}
