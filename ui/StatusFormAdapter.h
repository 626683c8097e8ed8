#pragma once
// IStatusForm over one TStatusForm, which the adapter owns; the reference
// count of the interface decides the life of both. Created with flags: bit 0
// shows "Отмена", bit 1 "Скрыть". The form is not shown yet.
#include "ui/IStatusForm.h"

#include <memory>

class TStatusForm;

class TStatusFormAdapter final : public IStatusForm,
                                 public std::enable_shared_from_this<TStatusFormAdapter> {
public:
    explicit TStatusFormAdapter(int AFlags);
    ~TStatusFormAdapter() override;      // Close(), then the form goes

    QString GetCaption() const override;
    void SetCaption(const QString &caption) override;
    QString GetInfo() const override;
    void SetInfo(const QString &info) override;
    bool GetProgressMode() const override;
    void SetProgressMode(bool determinate) override;
    int GetMax() const override;
    void SetMax(int max) override;
    int GetPosition() const override;
    void SetPosition(int position) override;
    int ShowModal() override;
    void Show() override;
    void Hide() override;
    // In the modal loop: ends it with 8; otherwise closes the form.
    void Close() override;
    void setModal() override;
    void unsetModal() override;          // then Close()

    TStatusForm *Form() const { return FForm; }

private:
    TStatusForm *FForm;
};
