// Adjustment and mask setting records of the shared definitions module.
