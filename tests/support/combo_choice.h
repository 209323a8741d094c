// Choosing an item of a drop-down list the way a user does with the
// keyboard: open the list, move the highlight to the item, press Enter.
#pragma once

class QComboBox;

void ChooseInList(QComboBox* box, int index);
