// The display languages offered by the settings dialog, in the order it lists them. The first
// record is the default and stands in for any code that is not listed. Codes compare exactly,
// letter case included ("zh-CN", never "zh-cn").
export interface Language {
  code: string;
  name: string;
  nativeName: string;
  dir: 'ltr' | 'rtl';
  region: string;
}

function ltr(code: string, name: string, nativeName: string, region: string): Language {
  return { code, name, nativeName, dir: 'ltr', region };
}

function rtl(code: string, name: string, nativeName: string, region: string): Language {
  return { code, name, nativeName, dir: 'rtl', region };
}

export const LANGUAGES: readonly Language[] = [
  ltr('en', 'English', 'English', 'US/UK'),
  ltr('es', 'Spanish', 'Español', 'Spain / Latin America'),
  ltr('fr', 'French', 'Français', 'France / Canada / Africa'),
  ltr('de', 'German', 'Deutsch', 'Germany / Austria / Switzerland'),
  ltr('it', 'Italian', 'Italiano', 'Italy / Switzerland'),
  ltr('pt', 'Portuguese', 'Português', 'Brazil / Portugal'),
  ltr('ru', 'Russian', 'Русский', 'Russia / CIS'),
  ltr('zh-CN', 'Chinese (Simplified)', '简体中文', 'China'),
  ltr('zh-TW', 'Chinese (Traditional)', '繁體中文', 'Taiwan / HK'),
  ltr('ja', 'Japanese', '日本語', 'Japan'),
  ltr('ko', 'Korean', '한국어', 'South Korea'),
  ltr('hi', 'Hindi', 'हिन्दी', 'India'),
  rtl('ar', 'Arabic', 'العربية', 'Middle East / North Africa'),
  ltr('bn', 'Bengali', 'বাংলা', 'Bangladesh / India'),
  ltr('pa', 'Punjabi', 'ਪੰਜਾਬੀ', 'India / Pakistan'),
  ltr('mr', 'Marathi', 'मराठी', 'India'),
  ltr('te', 'Telugu', 'తెలుగు', 'India'),
  ltr('ta', 'Tamil', 'தமிழ்', 'India / Sri Lanka'),
  ltr('gu', 'Gujarati', 'ગુજરાતી', 'India'),
  rtl('ur', 'Urdu', 'اردو', 'Pakistan / India'),
  ltr('tr', 'Turkish', 'Türkçe', 'Türkiye / Cyprus'),
  ltr('vi', 'Vietnamese', 'Tiếng Việt', 'Vietnam'),
  ltr('th', 'Thai', 'ไทย', 'Thailand'),
  ltr('id', 'Indonesian', 'Bahasa Indonesia', 'Indonesia'),
  ltr('ms', 'Malay', 'Bahasa Melayu', 'Malaysia / Brunei / Singapore'),
  ltr('nl', 'Dutch', 'Nederlands', 'Netherlands / Belgium'),
  ltr('pl', 'Polish', 'Polski', 'Poland'),
  ltr('uk', 'Ukrainian', 'Українська', 'Ukraine'),
  ltr('ro', 'Romanian', 'Română', 'Romania / Moldova'),
  ltr('el', 'Greek', 'Ελληνικά', 'Greece / Cyprus'),
  ltr('cs', 'Czech', 'Čeština', 'Czech Republic'),
  ltr('sv', 'Swedish', 'Svenska', 'Sweden / Finland'),
  ltr('hu', 'Hungarian', 'Magyar', 'Hungary'),
  rtl('he', 'Hebrew', 'עברית', 'Israel'),
  ltr('da', 'Danish', 'Dansk', 'Denmark'),
  ltr('fi', 'Finnish', 'Suomi', 'Finland'),
  ltr('no', 'Norwegian', 'Norsk', 'Norway'),
  ltr('sk', 'Slovak', 'Slovenčina', 'Slovakia'),
  ltr('bg', 'Bulgarian', 'Български', 'Bulgaria'),
  ltr('hr', 'Croatian', 'Hrvatski', 'Croatia / Bosnia'),
  ltr('sr', 'Serbian', 'Српски', 'Serbia / Montenegro'),
  rtl('fa', 'Persian', 'فارسی', 'Iran / Afghanistan'),
  ltr('tl', 'Filipino', 'Filipino', 'Philippines'),
  ltr('sw', 'Swahili', 'Kiswahili', 'East Africa'),
  ltr('my', 'Burmese', 'မြန်မာဘာသာ', 'Myanmar'),
  ltr('km', 'Khmer', 'ភាសាខ្មែរ', 'Cambodia'),
  ltr('lo', 'Lao', 'ພາສາລາວ', 'Laos'),
  ltr('ne', 'Nepali', 'नेपाली', 'Nepal'),
  ltr('si', 'Sinhala', 'සිංහල', 'Sri Lanka'),
  ltr('kn', 'Kannada', 'ಕನ್ನಡ', 'India'),
  ltr('ml', 'Malayalam', 'മലയാളം', 'India'),
  ltr('or', 'Odia', 'ଓଡ଼ିଆ', 'India'),
  ltr('as', 'Assamese', 'অসমীয়া', 'India'),
  rtl('ps', 'Pashto', 'پښتو', 'Afghanistan / Pakistan'),
  ltr('ku', 'Kurdish', 'Kurdî', 'Kurdistan'),
  ltr('kk', 'Kazakh', 'Қазақ тілі', 'Kazakhstan'),
  ltr('uz', 'Uzbek', 'Oʻzbekcha', 'Uzbekistan'),
  ltr('az', 'Azerbaijani', 'Azərbaycanca', 'Azerbaijan'),
  ltr('ka', 'Georgian', 'ქართული', 'Georgia'),
  ltr('hy', 'Armenian', 'Հայերեն', 'Armenia'),
  ltr('mn', 'Mongolian', 'Монгол', 'Mongolia'),
  ltr('am', 'Amharic', 'አማርኛ', 'Ethiopia'),
  ltr('so', 'Somali', 'Soomaali', 'Somalia / Horn of Africa'),
  ltr('zu', 'Zulu', 'isiZulu', 'South Africa'),
  ltr('xh', 'Xhosa', 'isiXhosa', 'South Africa'),
  ltr('af', 'Afrikaans', 'Afrikaans', 'South Africa / Namibia'),
  ltr('is', 'Icelandic', 'Íslenska', 'Iceland'),
  ltr('lt', 'Lithuanian', 'Lietuvių', 'Lithuania'),
  ltr('lv', 'Latvian', 'Latviešu', 'Latvia'),
  ltr('et', 'Estonian', 'Eesti', 'Estonia'),
  ltr('sl', 'Slovenian', 'Slovenščina', 'Slovenia'),
  ltr('sq', 'Albanian', 'Shqip', 'Albania / Kosovo'),
  ltr('mk', 'Macedonian', 'Македонски', 'North Macedonia'),
  ltr('bs', 'Bosnian', 'Bosanski', 'Bosnia and Herzegovina'),
  ltr('eu', 'Basque', 'Euskara', 'Basque Country'),
  ltr('gl', 'Galician', 'Galego', 'Galicia (Spain)'),
  ltr('ca', 'Catalan', 'Català', 'Catalonia / Andorra'),
  ltr('cy', 'Welsh', 'Cymraeg', 'Wales'),
  ltr('ga', 'Irish', 'Gaeilge', 'Ireland'),
  ltr('mt', 'Maltese', 'Malti', 'Malta'),
  ltr('eo', 'Esperanto', 'Esperanto', 'International'),
  ltr('la', 'Latin', 'Latina', 'Vatican'),
  rtl('yi', 'Yiddish', 'ייִדיש', 'Ashkenazi'),
  ltr('be', 'Belarusian', 'Беларуская', 'Belarus'),
  ltr('tt', 'Tatar', 'Татарча', 'Tatarstan (Russia)'),
  ltr('tg', 'Tajik', 'Тоҷикӣ', 'Tajikistan'),
  ltr('ky', 'Kyrgyz', 'Кыргызча', 'Kyrgyzstan'),
  ltr('tk', 'Turkmen', 'Türkmençe', 'Turkmenistan'),
  ltr('ha', 'Hausa', 'Hausa', 'Nigeria / Niger'),
  ltr('yo', 'Yoruba', 'Yorùbá', 'Nigeria / Benin'),
  ltr('ig', 'Igbo', 'Igbo', 'Nigeria'),
];

export const DEFAULT_LANGUAGE = LANGUAGES[0] as Language;

const BY_CODE: ReadonlyMap<string, Language> = new Map(LANGUAGES.map((l) => [l.code, l]));

export function findLanguage(code: string): Language | undefined {
  return BY_CODE.get(code);
}
