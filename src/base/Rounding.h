// Rounding of amounts: prices, VAT values and totals.
//
// Amounts are long double, the x87 80-bit extended format on the server's machines: a 64-bit
// mantissa, about 19 significant decimal digits. Whole amounts and halves are held exactly; cents
// (0.1, 0.01, 120.4) are not, so a sum of amounts with cents carries an error in its last binary
// digits. Such an error is far below a cent and never moves a whole-number result, but a sum that
// would be exactly x.5 (or x.xx5) in decimals may land just above or below the half; halves to even
// applies only to values that are halves in binary too (12.5, 2.625). The database keeps amounts as
// 64-bit doubles, so an amount read back has at most the precision of a double.
#pragma once

// The nearest whole number; a value exactly halfway goes to the even neighbour (2.5 -> 2, 3.5 -> 4).
long double RoundToWhole(long double aValue);
// The nearest amount in cents; exactly halfway goes to the even cent (2.625 -> 2.62, 0.375 -> 0.38).
long double RoundToCents(long double aValue);
