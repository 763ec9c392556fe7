/*
 * Relays the success object's change signal, so every bound card property refreshes.
 */
#include "ui/purchase_card_model.h"

namespace lumivane {

PurchaseCardModel::PurchaseCardModel(PurchaseSuccess& success, QObject* parent)
    : QObject(parent), success_(success) {
    connect(&success_, &PurchaseSuccess::changed, this, &PurchaseCardModel::changed);
}

} // namespace lumivane
