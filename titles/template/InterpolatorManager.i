/* The module's one interpolator manager: the first one handed in stays. */
void SetGlobalInterpolatorManager(IInterpolatorManager* pManager);
