var a long
var b double
main:
a = 5
b = 1.5 * a + -2 ^ 2
a = (a - 1) / 2 % 3
a = a ! 1 & 2 | 3
a = analog(1) + input(2) + sin(b) + cos(b) + tan(b) + cot(b)
b = asin(b) + acos(b) + atan(b) + acot(b)
end
